/*
 * Runs encoded requests through processRequest and checks the outcome, the decoded answer, the
 * counters and the notifications sent. A test builds a Request, encode turns it into a datagram,
 * run passes it on, and readAnswer takes the response apart. The element that serves is the
 * current one, so a test that wants its own element opens an ElementScope before run; otherwise
 * the process's element serves and the fixture restores its counters. The two GetBulk tests send
 * the same datagram twice, with and without a faults record on the element, and require equal
 * bytes from the two ways of building the answer.
 */
#include "agent/pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../codec/hex_bytes.h"
#include "../notify/trap_listener.h"
#include "agent/startup.h"
#include "codec/message.h"
#include "engine/uptime_clock.h"
#include "mib/port_profiles.h"
#include "mib/port_tables.h"
#include "notify/notification.h"
#include "state/counters.h"
#include "state/element.h"
#include "state/faults.h"
#include "state/override_map.h"
#include "state/private_copies.h"
#include "state/process_stats.h"
#include "test_messages.h"

namespace otnsim {
namespace {

// The longest community that is accepted: 63 bytes are answered below, while 64 count as a parse
// error.
const std::string kLongCommunity(63, 'c');

constexpr Oid kSysName = oid({1, 3, 6, 1, 2, 1, 1, 5, 0});
constexpr Oid kSysDescr = oid({1, 3, 6, 1, 2, 1, 1, 1, 0});
constexpr Oid kSysContactObject = oid({1, 3, 6, 1, 2, 1, 1, 4});

// Increments of each counter, in storage order.
struct Deltas {
  // inPkts starts at 1 because a datagram counts as received whatever becomes of it, even an empty
  // one. An expectation of {} therefore means that it was received and no other counter moved.
  uint32_t inPkts = 1, badVersions = 0, badCommunityNames = 0, badCommunityUses = 0,
           asnParseErrs = 0, silentDrops = 0, proxyDrops = 0;
};

// Compares the full set of counters, not just the one a case names, so a drop counted twice or in
// the wrong place fails too. It reads the current element and must run under the same scope as the
// request.
void expectDeltas(const AgentCounters& before, const Deltas& d) {
  const AgentCounters& a = currentElement().counters;
  EXPECT_EQ(a.snmpInPkts - before.snmpInPkts, d.inPkts);
  EXPECT_EQ(a.snmpInBadVersions - before.snmpInBadVersions, d.badVersions);
  EXPECT_EQ(a.snmpInBadCommunityNames - before.snmpInBadCommunityNames, d.badCommunityNames);
  EXPECT_EQ(a.snmpInBadCommunityUses - before.snmpInBadCommunityUses, d.badCommunityUses);
  EXPECT_EQ(a.snmpInASNParseErrs - before.snmpInASNParseErrs, d.asnParseErrs);
  EXPECT_EQ(a.snmpSilentDrops - before.snmpSilentDrops, d.silentDrops);
  EXPECT_EQ(a.snmpProxyDrops - before.snmpProxyDrops, d.proxyDrops);
}

class PipelineTest : public testing::Test {
 protected:
  // The MIB is set up once for the whole suite; the tests share it and change only settings,
  // elements and counters.
  static void SetUpTestSuite() { ASSERT_EQ(setUpMib(), 0); }
  void SetUp() override {
    ASSERT_TRUE(listener_.bound());
    trapPort = listener_.port();
    setRow(0, kReadRow, "public", 0xFFFFFFFF);
    setRow(1, kWriteRow, "private", 0xFFFFFFFF);
    setRow(2, kReadRow, "filtered", 0xFFFFFFFF, std::vector{ipv4("127.0.0.9")});
    setRow(3, kReadRow, kLongCommunity.c_str(), 0xFFFFFFFF);
    setRow(4, kTrapRow, "public", 0, std::vector{ipv4("127.0.0.1")});
    saved_ = currentElement().counters;
  }
  // Puts back the counters of the process's element. Scopes opened in a test body have ended by
  // now, so currentElement() is the same element that SetUp saved from.
  void TearDown() override { currentElement().counters = saved_; }

  // responseLength_ goes in as the room available and comes out as the length of the answer, so it
  // must be set again before each call. The capacity must not exceed kMaxMessageSize, the size of
  // response_.
  int run(const Bytes& datagram, int32_t capacity = kMaxMessageSize) {
    responseLength_ = capacity;
    return processRequest(datagram.data(), static_cast<int32_t>(datagram.size()), response_,
                          &responseLength_, ipv4("127.0.0.1"));
  }

  // Answers `datagram` on the direct path (no faults) and on the binding
  // list's (an empty fault set), from the same counters and clock reading,
  // and expects the same outcome and bytes.
  void expectBothPathsAlike(ElementState& element, const Bytes& datagram, int32_t capacity) {
    // Without a faults record the answer is written straight into the message. The element must
    // already be the current one, as run does not name it.
    element.faults.reset();
    element.counters = AgentCounters{};
    (void)clockReading();
    const int straight = run(datagram, capacity);
    // The first answer is copied because the second run writes into the same buffer. The max turns
    // a negative length into an empty range, where a reversed one would be undefined behaviour.
    const Bytes straightBytes(response_, response_ + std::max(responseLength_, 0));
    element.faults = std::make_unique<ElementFaults>();
    // The first run has counted its request, and counters can be among the values answered, so
    // they are cleared again to give the second run the same starting point.
    element.counters = AgentCounters{};
    (void)clockReading();
    const int listed = run(datagram, capacity);
    const Bytes listedBytes(response_, response_ + std::max(responseLength_, 0));
    ASSERT_EQ(straight, listed);
    // For a dropped request the outcome is the whole result, and what is left in the buffer has no
    // meaning, so bytes are compared for answers alone.
    if (straight == 0) {
      ASSERT_EQ(hexBytes(straightBytes), hexBytes(listedBytes));
    }
  }

  LiveSettingsGuard guard_;
  UdpPeer listener_{ipv4("127.0.0.1"), 0};
  AgentCounters saved_;
  uint8_t response_[kMaxMessageSize];
  int32_t responseLength_ = 0;
};

TEST_F(PipelineTest, DroppedRequestsCountAsDesigned) {
  const Request get{.names = {kSysName}};
  struct Case {
    const char* name;
    Bytes datagram;
    Deltas deltas;
    bool authFailureSent = false;
  };
  // The rows also fix the order of the checks. A Response-PDU with an unknown community counts as
  // a silent drop, not as a bad community, so the PDU type is judged first. A Set with a read-only
  // community counts as a bad name, not a bad use, and sends authenticationFailure, while a sender
  // refused by the filter moves nothing but inPkts.
  const Case cases[] = {
      {"two bytes of garbage", {0x01, 0x02}, {.asnParseErrs = 1}},
      {"empty datagram", {}, {.asnParseErrs = 1}},
      {"cut message",
       [&] {
         // Removing the last byte leaves the outer length one larger than the data that follows,
         // which must be caught as a parse error.
         Bytes b = encode(get);
         b.pop_back();
         return b;
       }(),
       {.asnParseErrs = 1}},
      {"version 2", withVersion(encode(get), 2), {.badVersions = 1}},
      {"version 3", withVersion(encode(get), 3), {.badVersions = 1}},
      {"64-byte community",
       encode({.community = std::string(64, 'c'), .names = {kSysName}}),
       {.asnParseErrs = 1}},
      {"unknown community",
       encode({.community = "nobody", .names = {kSysName}}),
       {.badCommunityNames = 1},
       true},
      {"Set with a read-only community",
       encode({.type = pduType::kSetRequest, .names = {kSysName}}),
       {.badCommunityNames = 1},
       true},
      {"Response-PDU",
       encode({.type = pduType::kResponse, .names = {kSysName}}),
       {.silentDrops = 1}},
      {"SNMPv2-Trap-PDU",
       encode({.type = pduType::kSnmpV2Trap, .names = {kSysName}}),
       {.silentDrops = 1}},
      {"Response-PDU, unknown community",
       encode({.type = pduType::kResponse, .community = "nobody", .names = {kSysName}}),
       {.silentDrops = 1}},
      {"InformRequest-PDU",
       encode({.type = pduType::kInformRequest, .names = {kSysName}}),
       {.silentDrops = 1}},
      {"sender refused by the row's filter",
       encode({.community = "filtered", .names = {kSysName}}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AgentCounters before = currentElement().counters;
    EXPECT_EQ(run(c.datagram), -1);
    expectDeltas(before, c.deltas);
    // Receiving the expected notification also takes it off the socket, so the check after it can
    // demand that nothing else was sent, in cases with and without a notification.
    if (c.authFailureSent) {
      EXPECT_TRUE(listener_.receive()) << "authenticationFailure leaves before the drop";
    }
    EXPECT_TRUE(listener_.empty());
  }
}

TEST_F(PipelineTest, AnswersWithTheRequestsVersionCommunityAndRequestId) {
  struct Case {
    const char* name;
    Request request;
    int32_t errorStatus;  // -1: any error (the operation's choice)
    int32_t bindings;
    std::vector<uint32_t> firstName;
  };
  // The name is copied into a vector because the answer's first name is decoded into one, and the
  // two are compared directly.
  const std::vector<uint32_t> sysName(kSysName.subIds, kSysName.subIds + kSysName.count);
  // A GetBulk carries non-repeaters and max-repetitions where other requests carry error-status
  // and error-index, so .errorIndex = 3 asks for three repetitions. From sysDescr.0 they begin at
  // 1.3.6.1.2.1.1.2.0 and give three bindings.
  const Case cases[] = {
      {"SNMPv1 Get", {.version = 0, .names = {kSysName}}, 0, 1, sysName},
      {"SNMPv2c Get", {.version = 1, .names = {kSysName}}, 0, 1, sysName},
      {"63-byte community", {.community = kLongCommunity, .names = {kSysName}}, 0, 1, sysName},
      {"GetNext",
       {.type = pduType::kGetNextRequest, .names = {kSysContactObject}},
       0,
       1,
       {1, 3, 6, 1, 2, 1, 1, 4, 0}},
      {"GetBulk",
       {.type = pduType::kGetBulkRequest, .names = {kSysDescr}, .errorIndex = 3},
       0,
       3,
       {1, 3, 6, 1, 2, 1, 1, 2, 0}},
      {"Set of a read-only object",
       {.type = pduType::kSetRequest, .community = "private", .names = {kSysDescr}},
       -1,
       1,
       {1, 3, 6, 1, 2, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AgentCounters before = currentElement().counters;
    ASSERT_EQ(run(encode(c.request)), 0);
    // An answered request moves inPkts and nothing else, the refused Set included: an error in the
    // answer is not a drop.
    expectDeltas(before, {});
    const Answer a = readAnswer(response_, responseLength_);
    ASSERT_EQ(a.result, kDecoded);
    EXPECT_EQ(a.version, c.request.version);
    EXPECT_EQ(a.community, c.request.community);
    EXPECT_EQ(a.type, pduType::kResponse);
    EXPECT_EQ(a.requestId, 0x1234567);
    // The exact error is left open, but it must point at the first binding, the only one in the
    // request.
    if (c.errorStatus < 0) {
      EXPECT_NE(a.errorStatus, 0);
      EXPECT_EQ(a.errorIndex, 1);
    } else {
      EXPECT_EQ(a.errorStatus, c.errorStatus);
    }
    EXPECT_EQ(a.bindings, c.bindings);
    EXPECT_EQ(a.firstName, c.firstName);
  }
}

TEST_F(PipelineTest, OversizedResponseFallsBackToTooBigThenToADrop) {
  // Every non-repeater is answered, so 90 of them overflow 1500 bytes.
  const Oid shortName = oid({1, 3});
  // All 90 names are non-repeaters, since the error-status field holds 90. Short names keep the
  // request itself below the message limit, while each answer adds a longer name and a value.
  Request bulk{.type = pduType::kGetBulkRequest, .version = 0, .errorStatus = 90, .errorIndex = 1};
  bulk.names.assign(90, shortName);
  const Bytes datagram = encode(bulk);
  ASSERT_LT(datagram.size(), static_cast<size_t>(kMaxMessageSize));

  AgentCounters before = currentElement().counters;
  ASSERT_EQ(run(datagram), 0);
  expectDeltas(before, {});
  const Answer a = readAnswer(response_, responseLength_);
  ASSERT_EQ(a.result, kDecoded);
  EXPECT_EQ(a.version, 0);
  EXPECT_EQ(a.community, "public");
  EXPECT_EQ(a.requestId, 0x1234567);
  // The fallback keeps version, community and request id but has error index 0 and no bindings,
  // which makes it small enough to send.
  EXPECT_EQ(a.errorStatus, errorStatus::tooBig);
  EXPECT_EQ(a.errorIndex, 0);
  EXPECT_EQ(a.bindings, 0);

  // Room for neither the full response nor the bare tooBig.
  before = currentElement().counters;
  // With 20 bytes of room even the empty tooBig answer does not fit, so the request is dropped and
  // counted in snmpSilentDrops.
  EXPECT_EQ(run(datagram, 20), -1);
  expectDeltas(before, {.silentDrops = 1});
}

// Each element chooses its answers: the pipeline reads the choice from the
// element it serves (here one made for the test, whose sysContact is 127
// bytes long), while the process's own element answers as designed.
TEST_F(PipelineTest, AnswersAsTheServedElementChooses) {
  const Oid missing = oid({1, 3, 6, 1, 2, 1, 1, 99, 0});
  // 25 repeaters that each find sysContact.0: far more than 1500 bytes.
  Request contacts{.type = pduType::kGetBulkRequest, .errorIndex = 1};
  // The values alone come to 25 * 127 = 3175 bytes. No more than 11 of them can fit into 1500
  // bytes, so the trimmed cases must return fewer than the 25 bindings asked for.
  contacts.names.assign(25, kSysContactObject);
  Request v1Contacts = contacts;
  v1Contacts.version = 0;
  Request nonRepeaters{.type = pduType::kGetBulkRequest, .errorStatus = 25, .errorIndex = 1};
  // The same 25 names, but now as non-repeaters. Trimming may shorten the repetitions only, so
  // this request still ends in tooBig with the trim choice set.
  nonRepeaters.names.assign(25, kSysContactObject);
  const Request v1Missing{.version = 0, .names = {missing}};
  const Request v2Missing{.version = 1, .names = {missing}};
  const Request setReadOnly{
      .type = pduType::kSetRequest, .version = 0, .community = "private", .names = {kSysDescr}};

  struct Case {
    const char* name;
    uint8_t v1Exceptions;
    uint8_t bulkOverflow;
    Request request;
    int32_t errorStatus;
    int32_t errorIndex;
    // A trimmed answer is checked by a range because the exact count depends on the encoded sizes:
    // at least one binding, and at most 24 to show that something was cut.
    int32_t fewestBindings;
    int32_t mostBindings;
    uint8_t firstTag;  // 0: no binding
  };
  constexpr uint8_t kDesigned = kV1ExceptionsDesigned;
  constexpr uint8_t kRfc3584 = kV1ExceptionsRfc3584;
  constexpr uint8_t kTooBig = kBulkOverflowTooBig;
  constexpr uint8_t kTrim = kBulkOverflowTrim;
  using namespace errorStatus;
  // clang-format off
  const Case cases[] = {
      // name                                  v1         bulk     request
      //   status       index  bindings  first tag
      {"SNMPv1 Get of a missing object",       kDesigned, kTooBig, v1Missing,
         noError,     0,     1, 1,     tag::kNoSuchObject},
      {"the same, rfc3584",                    kRfc3584,  kTooBig, v1Missing,
         noSuchName,  1,     1, 1,     tag::kNull},
      {"SNMPv2c Get of it, rfc3584",           kRfc3584,  kTooBig, v2Missing,
         noError,     0,     1, 1,     tag::kNoSuchObject},
      {"SNMPv1 Set of a read-only object",     kDesigned, kTooBig, setReadOnly,
         notWritable, 1,     1, 1,     tag::kNull},
      {"the same, rfc3584",                    kRfc3584,  kTooBig, setReadOnly,
         noSuchName,  1,     1, 1,     tag::kNull},
      {"GetBulk over 1500 bytes",              kDesigned, kTooBig, contacts,
         tooBig,      0,     0, 0,     0},
      {"the same, trim",                       kDesigned, kTrim,   contacts,
         noError,     0,     1, 24,    tag::kOctetString},
      {"SNMPv1 GetBulk over 1500 bytes, both", kRfc3584,  kTrim,   v1Contacts,
         noError,     0,     1, 24,    tag::kOctetString},
      {"non-repeaters over 1500 bytes, trim",  kDesigned, kTrim,   nonRepeaters,
         tooBig,      0,     0, 0,     0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh element for each case keeps choices and counters from carrying over. It is declared
    // before the scope, so the scope ends first and the current element is not one already
    // destroyed.
    ElementState element;
    element.v1Exceptions = c.v1Exceptions;
    element.bulkOverflow = c.bulkOverflow;
    element.texts = std::make_unique<ElementTexts>();
    element.texts->sysContact = std::make_unique<FixedText<127>>();
    // Fills the text to its capacity of 127 bytes, the size the overflow cases rely on.
    element.texts->sysContact->set(std::string(127, 'c'));
    ElementScope serving(element);

    ASSERT_EQ(run(encode(c.request)), 0);
    const Answer a = readAnswer(response_, responseLength_);
    ASSERT_EQ(a.result, kDecoded);
    EXPECT_EQ(a.version, c.request.version);
    EXPECT_EQ(a.requestId, 0x1234567);
    EXPECT_EQ(a.errorStatus, c.errorStatus);
    EXPECT_EQ(a.errorIndex, c.errorIndex);
    EXPECT_GE(a.bindings, c.fewestBindings);
    EXPECT_LE(a.bindings, c.mostBindings);
    EXPECT_EQ(a.firstTag, c.firstTag);
    EXPECT_LE(responseLength_, kMaxMessageSize);
    EXPECT_EQ(element.counters.snmpInPkts, 1u) << "counted by the element served";
  }
}

// A muted element serves and counts the request and makes its answer, but
// sends none: the process counts it as a muted answer, never as a response
// sent, and the latency histogram (of answered requests) leaves it out.
// A GetBulk is answered straight into the message unless something rewrites
// the answer; an element with a faults record that sets nothing takes the
// binding list and encodeMessage instead, and both give the same bytes:
// across the MIB and its ends, under two views, with and without the
// standard views, for both versions, at capacities that fit, cut to tooBig
// and drop.
TEST_F(PipelineTest, GetBulkAnswersTheSameStraightOrThroughTheBindingList) {
  setRow(5, kReadRow, "narrow", 0x1);
  const Oid allPorts = oid({1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2});
  const Oid starts[] = {
      oid({1, 3, 6, 1, 2, 1, 1}),
      oid({1, 3, 6, 1, 2, 1, 1, 9, 1, 2}),
      allPorts,
      child(allPorts, {1, 3}),
      child(allPorts, {1, 5, 7}),
      child(allPorts, {4, 4000000000u}),
      oid({1, 3, 6, 1, 4, 1, 7431, 1, 2, 2, 4, 1, 2, 80, 17}),
      oid({1, 3, 6, 1, 2, 1, 2, 2, 1}),
      oid({1, 3, 6, 1, 6, 3, 1}),
      oid({2}),
      child(allPorts, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
  };
  struct Shape {
    int32_t nonRepeaters;
    int32_t maxRepetitions;
    int32_t names;
  };
  // The second row holds the odd inputs: negative non-repeaters, more non-repeaters (30) than
  // names (2), no repetitions, and negative repetitions. Both paths must treat them alike,
  // whatever the answer is.
  const Shape shapes[] = {{0, 25, 1}, {0, 1000, 1}, {0, 12, 3}, {1, 10, 2}, {2, 3, 4},
                          {-1, 5, 2}, {30, 5, 2},   {0, 0, 2},  {0, -3, 1}};
  // Both runs must read the same uptime, counters and random draws (each
  // clock reading reseeds the random source).
  setWallClock([]() -> int64_t { return 1700000000; });
  ElementState element;
  ElementScope scope(element);
  for (const int32_t profile : {1, 2}) {
    // Selecting a profile acts on the current element, so this comes after the scope is opened.
    selectPortProfile(profile);
    for (const uint8_t views : {uint8_t{0}, uint8_t{0xFF}}) {
      element.standardViews = views;
      for (size_t first = 0; first < std::size(starts); ++first) {
        for (const Shape& shape : shapes) {
          Request request{.type = pduType::kGetBulkRequest,
                          .errorStatus = shape.nonRepeaters,
                          .errorIndex = shape.maxRepetitions};
          for (int32_t k = 0; k < shape.names; ++k) {
            // Steps by 3 through the 11 starts, so one request mixes distant parts of the MIB. As
            // 3 and 11 share no factor, up to four names stay distinct: from first = 9 they are 9,
            // 1, 4 and 7.
            request.names.push_back(
                starts[(first + 3 * static_cast<size_t>(k)) % std::size(starts)]);
          }
          for (const int32_t version : {0, 1}) {
            for (const char* community : {"public", "narrow"}) {
              request.version = version;
              request.community = community;
              const Bytes datagram = encode(request);
              // The loops come to 2 profiles * 2 view sets * 11 starts * 9 shapes * 2 versions * 2
              // communities * 4 capacities = 6336 comparisons. The trace names the combination,
              // since a failure could not be placed without it.
              for (const int32_t capacity : {kMaxMessageSize, 484, 120, 40}) {
                SCOPED_TRACE("profile " + std::to_string(profile) + " views " +
                             std::to_string(views) + " start " + std::to_string(first) + " shape " +
                             std::to_string(shape.nonRepeaters) + "/" +
                             std::to_string(shape.maxRepetitions) + "/" +
                             std::to_string(shape.names) + " v" + std::to_string(version) + " " +
                             community + " capacity " + std::to_string(capacity));
                // An ASSERT inside the helper leaves the helper alone; this wrapper ends the test
                // too, so one mismatch is not followed by thousands more.
                ASSERT_NO_FATAL_FAILURE(expectBothPathsAlike(element, datagram, capacity));
              }
            }
          }
        }
      }
    }
  }
  // The helper leaves an empty faults record on the element, and the profile and the clock were
  // changed for the runs, so the three are put back.
  element.faults.reset();
  selectPortProfile(0);
  setWallClock(nullptr);
}

// Straight into the output, a GetBulk's repeaters read the port tables
// through their column readers; through the binding list, every value is
// read as a Get reads it. Both give the same bytes over every port table,
// its column ends and the ends of the kinds, at both profiles, with records
// of the element's own (written fields of ports at each kind's ends), with
// overridden values, and with the rows emptied by selector 0.
TEST_F(PipelineTest, GetBulkOverThePortTablesReadsAsAGetDoes) {
  const Oid inventory = oid({1, 3, 6, 1, 4, 1, 7431, 1, 2});
  const Oid allPorts = child(inventory, {1, 2, 1});
  const Oid starts[] = {
      inventory,
      child(allPorts, {1, 30}),
      child(allPorts, {3, 39}),
      child(allPorts, {10, 100}),
      child(allPorts, {11, 90}),
      child(inventory, {2, 2}),
      child(inventory, {2, 2, 1, 4, 30}),
      child(inventory, {3, 2, 1, 1, 33}),
      child(inventory, {3, 2, 1, 101, 80}),
      child(inventory, {4, 2, 1, 6, 35}),
      child(inventory, {5, 2, 1, 2, 39}),
      child(inventory, {5, 2, 1, 4, 100}),
  };
  struct Shape {
    int32_t nonRepeaters;
    int32_t maxRepetitions;
    int32_t names;
  };
  const Shape shapes[] = {{0, 25, 1}, {0, 8, 3}, {1, 12, 2}, {0, 5, 5}};
  // Ports at the ends of the kinds of both profiles, and a field of each
  // table changed in each copy.
  const uint32_t ownPorts[] = {1, 2, 32, 33, 34, 38, 39, 40, 80, 81, 99, 100, 103};
  // Gives the element changed records for both profiles, so that a reader which still uses the
  // shared record of a port shows other values than one which looks for the element's own.
  auto makeOwnCopies = [&](ElementState& element) {
    for (int32_t profile = 1; profile <= kProfileCount; ++profile) {
      auto copies = std::make_unique<PortRecordCopies>();
      for (const uint32_t port : ownPorts) {
        for (const PortKindRecords& kind : portProfile(profile)->kinds) {
          // A kind covers the half-open range from firstPort to firstPort + count. A port outside
          // the kinds of a profile gets no record there.
          if (port < static_cast<uint32_t>(kind.firstPort) ||
              port >= static_cast<uint32_t>(kind.firstPort + kind.count)) {
            continue;
          }
          // Copied by value, so the changes below leave the shared profile as it is. The index is
          // relative to the kind: for a kind that starts at port 33, port 34 is record 1.
          PortRecord record = kind.records[port - static_cast<uint32_t>(kind.firstPort)];
          record.attr2 += 1000;
          record.attr4 = -7;
          record.attr11 = 70000;
          record.portName.set("own " + std::to_string(port));
          // Flips the top bit of these unsigned fields, which takes small values above the signed
          // 32-bit range: 5 becomes 2147483653. A path that treated them as signed would encode
          // them differently.
          for (uint32_t* extra :
               {&record.extra1, &record.extra2, &record.extra3, &record.extra4, &record.extra5}) {
            *extra += 0x80000000u;
          }
          copies->byPort.emplace(port, record);
        }
      }
      // The element owns the copies from here on; profile n is kept at index n - 1.
      element.records[profile - 1] = std::move(copies);
    }
  };
  auto makeOverrides = [&](ElementState& element) {
    element.overrides.reset(new OverrideMap);
    // The overrides lie where the walks pass: port 35 in column 1 is ahead of the start at {1,
    // 30}, and port 101 in column 10 is the next name after the start at {10, 100}.
    const uint32_t gauge[] = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 1, 35};
    const uint32_t text[] = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 10, 101};
    OverrideValue number;
    number.tag = tag::kGauge32;
    number.number = 12345;
    OverrideValue bytes;
    bytes.tag = tag::kOctetString;
    bytes.bytes = {'x', 'y'};
    ASSERT_EQ(element.overrides->put(gauge, number), kOverridePut);
    ASSERT_EQ(element.overrides->put(text, bytes), kOverridePut);
  };
  setWallClock([]() -> int64_t { return 1700000000; });
  for (const int32_t profile : {1, 2}) {
    for (const char* state : {"shared records", "own records", "overrides", "no rows"}) {
      // A new element for each state, so that copied records or overrides do not reach the next
      // one.
      ElementState element;
      ElementScope scope(element);
      selectPortProfile(profile);
      // Wrapped in std::string because comparing two const char* would compare addresses, not
      // text.
      if (std::string(state) == "own records") makeOwnCopies(element);
      if (std::string(state) == "overrides") makeOverrides(element);
      // Replaces the profile selected just before by 0, which leaves the tables without rows, so a
      // walk has to move on past them.
      if (std::string(state) == "no rows") selectPortProfile(0);
      for (size_t first = 0; first < std::size(starts); ++first) {
        for (const Shape& shape : shapes) {
          Request request{.type = pduType::kGetBulkRequest,
                          .errorStatus = shape.nonRepeaters,
                          .errorIndex = shape.maxRepetitions};
          for (int32_t k = 0; k < shape.names; ++k) {
            // A step of 5 through 12 starts shares no factor with 12, so the largest shape, with
            // five names, has no repeats: from first = 0 they are 0, 5, 10, 3 and 8.
            request.names.push_back(
                starts[(first + 5 * static_cast<size_t>(k)) % std::size(starts)]);
          }
          const Bytes datagram = encode(request);
          for (const int32_t capacity : {kMaxMessageSize, 484}) {
            SCOPED_TRACE("profile " + std::to_string(profile) + " " + state + " start " +
                         std::to_string(first) + " shape " + std::to_string(shape.nonRepeaters) +
                         "/" + std::to_string(shape.maxRepetitions) + "/" +
                         std::to_string(shape.names) + " capacity " + std::to_string(capacity));
            ASSERT_NO_FATAL_FAILURE(expectBothPathsAlike(element, datagram, capacity));
          }
        }
      }
      element.faults.reset();
    }
  }
  setWallClock(nullptr);
}

TEST_F(PipelineTest, AMutedAnswerIsCountedApartFromTheResponsesSent) {
  const Bytes get = encode({.names = {kSysName}});
  const Bytes setReadOnly =
      encode({.type = pduType::kSetRequest, .community = "private", .names = {kSysDescr}});
  struct Case {
    const char* name;
    bool mute;
    const Bytes* datagram;
    int32_t status;  // the slot of otnsim_responses_total the answer belongs to
  };
  const Case cases[] = {
      {"muted Get", true, &get, errorStatus::noError},
      {"muted Set of a read-only object", true, &setReadOnly, errorStatus::notWritable},
      {"Get", false, &get, errorStatus::noError},
      {"Set of a read-only object", false, &setReadOnly, errorStatus::notWritable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementState element;
    // The unmuted cases get a faults record as well, so the mute flag is the one difference
    // between the two halves of the table.
    element.faults = std::make_unique<ElementFaults>();
    element.faults->mute = c.mute;
    ElementScope serving(element);
    // The statistics belong to the process and keep growing across tests, so the expectations use
    // the difference between two copies.
    const ProcessStats before = processStats();

    // A muted answer has its own result, kDroppedByFault, which keeps it apart from the -1 of an
    // ordinary drop.
    EXPECT_EQ(run(*c.datagram), c.mute ? kDroppedByFault : 0);
    const ProcessStats after = processStats();
    EXPECT_EQ(element.counters.snmpInPkts, 1u);
    EXPECT_EQ(after.datagrams - before.datagrams, 1u);
    EXPECT_EQ(after.mutedAnswers - before.mutedAnswers, c.mute ? 1u : 0u);
    // The status indexes the slot, so a refused Set that is answered must raise the one for
    // notWritable and not the one for noError.
    EXPECT_EQ(after.responses[c.status] - before.responses[c.status], c.mute ? 0u : 1u);
    EXPECT_EQ(after.latencyCount - before.latencyCount, c.mute ? 0u : 1u);
    uint64_t sent = 0;
    // Adds up the differences over the counted statuses, so an answer that was also counted in a
    // wrong slot, or a muted one counted anywhere, shows in the total.
    for (int i = 0; i < kCountedStatuses; ++i) sent += after.responses[i] - before.responses[i];
    EXPECT_EQ(sent, c.mute ? 0u : 1u);
  }
}

}  // namespace
}  // namespace otnsim
