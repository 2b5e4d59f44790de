/*
 * Checks how a request's type, community bytes and sender address lead to a result code and a view
 * mask. The fixture fills rows 0 to 8 of the live community table, turns authentication
 * notifications on and points trapPort at a UDP listener of its own, so its tests can check both
 * the return value and whether a notification went out. One test builds a further row by hand to
 * mix IPv4 and IPv6 addresses. The last test needs no fixture, since it inspects the built-in rows
 * in a local table.
 */
#include "access/authorize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "../notify/trap_listener.h"
#include "codec/tags.h"
#include "notify/notification.h"
#include "state/community_table.h"
#include "state/element.h"
#include "words/address_words.h"

namespace otnsim {
namespace {

using namespace std::string_view_literals;

// authorizeRequest over the bytes of `community`, NUL bytes included.
int authorize(uint32_t pduType, std::string_view community, uint32_t sender, uint32_t* viewMask) {
  // The length comes from the view and not from a terminator, so "public\0"sv is passed as 7
  // bytes.
  return authorizeRequest(pduType, reinterpret_cast<const uint8_t*>(community.data()),
                          static_cast<int32_t>(community.size()), sender, viewMask);
}

class AuthorizeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The listener asks for port 0 and lets the system pick one, so its port can be read only once
    // the bind has succeeded.
    ASSERT_TRUE(listener_.bound());
    trapPort = listener_.port();
    currentElement().enableAuthenTraps = 1;
    // "public" stands in a read, a trap and a write row with three different masks, so taking the
    // wrong row shows up as a wrong view mask.
    setRow(0, kReadRow, "public", 0x0000FFFF);
    setRow(1, kTrapRow, "public", 0, std::vector{ipv4("127.0.0.1")});
    setRow(2, kWriteRow, "public", 0xFFFFFFFF);
    setRow(3, kReadRow, "Mixed", 0x00000001);
    setRow(4, kReadRow, "filtered", 0x00000002, std::vector{ipv4("127.0.0.8"), ipv4("127.0.0.9")});
    setRow(5, kReadRow, "filtered", 0x00000003);  // never reached: row 4 matches first
    // A list that is present but empty admits no sender, while row 3, with no list at all, admits
    // 10.1.2.3.
    setRow(6, kReadRow, "closed", 0x00000004, std::vector<uint32_t>{});
    setRow(7, kWriteRow, "writeonly", 0xFFFFFFFF);
    setRow(8, kTrapRow, "traponly", 0xFFFFFFFF);
  }
  // Members are built before SetUp runs and destroyed in reverse order, so the guard exists before
  // the live settings change and outlasts the listener.
  LiveSettingsGuard guard_;
  UdpPeer listener_{ipv4("127.0.0.1"), 0};
};

TEST_F(AuthorizeTest, ResultsByKindCommunityAndSender) {
  // Put into viewMask before each call. No row grants this mask, so finding it afterwards shows
  // that the refusal wrote nothing.
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  struct Case {
    uint32_t pduType;
    std::string_view community;
    const char* sender;
    int result;
    uint32_t viewMask;  // kUntouched unless authorized
  };
  // Pairs of cases pin down the order of the checks. A Report from "nobody" is kUnservedPduType
  // and not kUnknownCommunity, so the type is judged before the community and no notification goes
  // out. 0x1A0 shares its low byte with GetRequest (0xA0) and must still be unserved, so the type
  // may not be cut to one byte. "public" with a space or NUL added, or with a letter missing, must
  // not match, which rules out prefix comparison.
  const Case cases[] = {
      {pduType::kGetRequest, "public", "127.0.0.1", kAuthorized, 0x0000FFFF},
      {pduType::kGetNextRequest, "public", "127.0.0.1", kAuthorized, 0x0000FFFF},
      {pduType::kGetBulkRequest, "public", "127.0.0.1", kAuthorized, 0x0000FFFF},
      {pduType::kSetRequest, "public", "127.0.0.1", kAuthorized, 0xFFFFFFFF},
      {pduType::kGetRequest, "Mixed", "10.1.2.3", kAuthorized, 0x00000001},
      {pduType::kGetRequest, "mixed", "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kGetRequest, "MIXED", "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kGetRequest, "publi", "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kGetRequest, "public ", "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kGetRequest, "", "127.0.0.1", kUnknownCommunity, kUntouched},
      // The community is an OCTET STRING: a NUL byte is part of it, not its end.
      {pduType::kGetRequest, "public\0not-the-community"sv, "127.0.0.1", kUnknownCommunity,
       kUntouched},
      {pduType::kSetRequest, "public\0"sv, "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kGetRequest, "\0public"sv, "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kGetRequest, "writeonly", "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kGetRequest, "traponly", "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kSetRequest, "Mixed", "127.0.0.1", kUnknownCommunity, kUntouched},
      {pduType::kGetRequest, "filtered", "127.0.0.9", kAuthorized, 0x00000002},
      {pduType::kGetBulkRequest, "filtered", "127.0.0.8", kAuthorized, 0x00000002},
      {pduType::kGetRequest, "filtered", "127.0.0.1", kSenderRefused, kUntouched},
      {pduType::kGetRequest, "closed", "127.0.0.1", kSenderRefused, kUntouched},
      {pduType::kResponse, "public", "127.0.0.1", kUnservedPduType, kUntouched},
      {pduType::kTrap, "public", "127.0.0.1", kUnservedPduType, kUntouched},
      {pduType::kInformRequest, "public", "127.0.0.1", kUnservedPduType, kUntouched},
      {pduType::kSnmpV2Trap, "public", "127.0.0.1", kUnservedPduType, kUntouched},
      {pduType::kReport, "public", "127.0.0.1", kUnservedPduType, kUntouched},
      {pduType::kReport, "nobody", "127.0.0.1", kUnservedPduType, kUntouched},
      {0xA9, "public", "127.0.0.1", kUnservedPduType, kUntouched},
      {0x30, "public", "127.0.0.1", kUnservedPduType, kUntouched},
      {0x1A0, "public", "127.0.0.1", kUnservedPduType, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pduType << " "
                                    << testing::PrintToString(c.community) << " from " << c.sender);
    uint32_t viewMask = kUntouched;
    EXPECT_EQ(authorize(c.pduType, c.community, ipv4(c.sender), &viewMask), c.result);
    EXPECT_EQ(viewMask, c.viewMask);
    // Only an unknown community sends authenticationFailure, before returning.
    if (c.result == kUnknownCommunity) {
      // Takes the expected notification off the socket. The emptiness check that follows then
      // catches a second one, and keeps a stray one from being counted for the next case.
      EXPECT_TRUE(listener_.receive());
    }
    EXPECT_TRUE(listener_.empty());
  }
}

// A `from` list of both families admits exactly the senders it names; an
// IPv4 sender seen through an IPv6 socket (::ffff:A.B.C.D) is that IPv4 sender.
TEST_F(AuthorizeTest, FromListOfBothFamiliesAdmitsExactlyItsAddresses) {
  const char* const listed[] = {"2001:db8::7", "::1", "127.0.0.8", "fd00::1:0:0"};
  // Row 9 is the first that SetUp leaves alone. Assigning a fresh entry clears the text, so
  // copying at most sizeof - 1 characters leaves it terminated.
  CommunityEntry& row = communityTable[9];
  row = CommunityEntry{};
  row.kind = kReadRow;
  std::strncpy(row.community, "six", sizeof row.community - 1);
  row.viewMask = 0x10;
  row.addressFilter = 1;
  for (const char* text : listed)
    ASSERT_TRUE(parseAddress(text, &row.addresses[row.addressCount++]));
  const char* const senders[] = {"2001:db8::7", "2001:db8::8", "2001:db8::7:0",    "::1",
                                 "::2",         "127.0.0.8",   "::ffff:127.0.0.8", "127.0.0.9",
                                 "::127.0.0.8", "fd00::1:0:0", "fd00::",           "0.0.0.0",
                                 "::"};
  for (const char* text : senders) {
    SCOPED_TRACE(text);
    IpAddress sender;
    ASSERT_TRUE(parseAddress(text, &sender));
    // The expected answer is worked out with IpAddress equality, so the test ties authorization to
    // the same notion of "same address".
    bool inList = false;
    for (const char* entry : listed) {
      IpAddress address;
      ASSERT_TRUE(parseAddress(entry, &address));
      inList = inList || address == sender;
    }
    uint32_t viewMask = 0;
    // Called directly because the authorize helper takes the sender as a uint32_t, which cannot
    // hold an IPv6 address.
    const int result = authorizeRequest(
        pduType::kGetRequest, reinterpret_cast<const uint8_t*>("six"), 3, sender, &viewMask);
    EXPECT_EQ(result, inList ? kAuthorized : kSenderRefused);
    EXPECT_EQ(viewMask, inList ? 0x10u : 0u);
  }
  // A known community from a refused sender sends no notification, whatever the address family.
  EXPECT_TRUE(listener_.empty());
}

TEST_F(AuthorizeTest, UnknownCommunityIsRefusedSilentlyWhenAuthenTrapsAreOff) {
  // In SNMP's TruthValue 1 is true and 2 is false, so off is 2 and not 0.
  currentElement().enableAuthenTraps = 2;
  uint32_t viewMask = 0;
  EXPECT_EQ(authorize(pduType::kGetRequest, "nobody", ipv4("127.0.0.1"), &viewMask),
            kUnknownCommunity);
  EXPECT_TRUE(listener_.empty());
}

TEST(CommunityTableTest, BuiltInRows) {
  CommunityEntry table[kCommunityRows];
  table[7].kind = kReadRow;  // every row is rewritten
  defaultCommunityTable(table);
  constexpr char kSecond[] = "a quiet river flows by old stones";
  struct Row {
    int32_t kind;
    const char* community;
    uint32_t viewMask;
  };
  const Row expected[] = {
      {kReadRow, "marlin", 0x0000FFFF},  {kTrapRow, "marlin", 0x0000FFFF},
      {kWriteRow, "marlin", 0xFFFFFFFF}, {kReadRow, kSecond, 0xFFFFFFFF},
      {kWriteRow, kSecond, 0xFFFFFFFF},
  };
  for (int i = 0; i < kCommunityRows; ++i) {
    SCOPED_TRACE(i);
    const Row want = i < 5 ? expected[i] : Row{kEmptyRow, "", 0};
    EXPECT_EQ(table[i].kind, want.kind);
    EXPECT_STREQ(table[i].community, want.community);
    EXPECT_EQ(table[i].viewMask, want.viewMask);
    EXPECT_EQ(table[i].addressFilter, 0);
    EXPECT_EQ(table[i].addressCount, 0);
    // Goes over the whole address array, although addressCount is 0, so stale values in unused
    // slots fail too.
    for (const IpAddress& address : table[i].addresses) EXPECT_EQ(address, 0u);
  }
}

}  // namespace
}  // namespace otnsim
