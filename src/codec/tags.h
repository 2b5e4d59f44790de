// BER identifier bytes, error-status values and the fixed limits of the agent.
#pragma once

#include <cstdint>

namespace otnsim {

// Messages received and sent are at most this long (one Ethernet payload).
inline constexpr int32_t kMaxMessageSize = 1500;
// An Oid holds at most this many sub-identifiers.
inline constexpr int32_t kMaxSubIds = 32;
// At most this many bindings are looked up per GetBulk or Set.
inline constexpr int32_t kMaxBindings = 25;
// Communities are kept as text in 64 bytes: at most 63 bytes and a NUL.
inline constexpr int32_t kMaxCommunityLength = 63;

// Value tags (X.690 universal class, RFC 2578 application class, RFC 3416 exceptions).
namespace tag {
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kObjectId = 0x06;
inline constexpr uint8_t kSequence = 0x30;
inline constexpr uint8_t kIpAddress = 0x40;
inline constexpr uint8_t kCounter32 = 0x41;
inline constexpr uint8_t kGauge32 = 0x42;
inline constexpr uint8_t kTimeTicks = 0x43;
inline constexpr uint8_t kOpaque = 0x44;
inline constexpr uint8_t kNsapAddress = 0x45;
inline constexpr uint8_t kCounter64 = 0x46;
inline constexpr uint8_t kUInteger32 = 0x47;
inline constexpr uint8_t kNoSuchObject = 0x80;
inline constexpr uint8_t kNoSuchInstance = 0x81;
inline constexpr uint8_t kEndOfMibView = 0x82;
}  // namespace tag

// PDU tags (RFC 1157, RFC 3416).
namespace pduType {
inline constexpr uint32_t kGetRequest = 0xA0;
inline constexpr uint32_t kGetNextRequest = 0xA1;
inline constexpr uint32_t kResponse = 0xA2;
inline constexpr uint32_t kSetRequest = 0xA3;
inline constexpr uint32_t kTrap = 0xA4;
inline constexpr uint32_t kGetBulkRequest = 0xA5;
inline constexpr uint32_t kInformRequest = 0xA6;
inline constexpr uint32_t kSnmpV2Trap = 0xA7;
inline constexpr uint32_t kReport = 0xA8;
}  // namespace pduType

// Error-status values as a Response-PDU carries them (RFC 3416).
namespace errorStatus {
inline constexpr int32_t noError = 0;
inline constexpr int32_t tooBig = 1;
inline constexpr int32_t noSuchName = 2;
inline constexpr int32_t badValue = 3;
inline constexpr int32_t readOnly = 4;
inline constexpr int32_t genErr = 5;
inline constexpr int32_t noAccess = 6;
inline constexpr int32_t wrongType = 7;
inline constexpr int32_t wrongLength = 8;
inline constexpr int32_t wrongEncoding = 9;
inline constexpr int32_t wrongValue = 10;
inline constexpr int32_t noCreation = 11;
inline constexpr int32_t inconsistentValue = 12;
inline constexpr int32_t resourceUnavailable = 13;
inline constexpr int32_t commitFailed = 14;
inline constexpr int32_t undoFailed = 15;
inline constexpr int32_t authorizationError = 16;
inline constexpr int32_t notWritable = 17;
inline constexpr int32_t inconsistentName = 18;

// The names RFC 3416 gives them, by value.
inline constexpr const char* kNames[] = {
    "noError",
    "tooBig",
    "noSuchName",
    "badValue",
    "readOnly",
    "genErr",
    "noAccess",
    "wrongType",
    "wrongLength",
    "wrongEncoding",
    "wrongValue",
    "noCreation",
    "inconsistentValue",
    "resourceUnavailable",
    "commitFailed",
    "undoFailed",
    "authorizationError",
    "notWritable",
    "inconsistentName",
};
}  // namespace errorStatus

}  // namespace otnsim
