// Requests and responses as a manager writes and reads them, for the agent's
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../notify/trap_listener.h"
#include "codec/oid.h"
#include "codec/tags.h"

namespace otnsim {

// A request with NULL values and request-id 0x1234567.
struct Request {
  uint32_t type = pduType::kGetRequest;
  int32_t version = 1;
  std::string community = "public";
  std::vector<Oid> names = {};
  int32_t errorStatus = 0;  // non-repeaters in a GetBulkRequest
  int32_t errorIndex = 0;   // max-repetitions
};

Bytes encode(const Request& request);

// The message with its version byte replaced (a message of up to 1500 bytes
// starts 30 82 LL LL 02 01 VV).
Bytes withVersion(Bytes message, uint8_t version);

// What a response carries.
struct Answer {
  int result = -1;  // of decodeMessage
  int32_t version = -1;
  std::string community;
  uint32_t type = 0;
  int32_t requestId = 0;
  int32_t errorStatus = -1;
  int32_t errorIndex = -1;
  int32_t bindings = 0;
  std::vector<uint32_t> firstName;
  uint8_t firstTag = 0;
};

Answer readAnswer(const uint8_t* message, int32_t length);

}  // namespace otnsim
