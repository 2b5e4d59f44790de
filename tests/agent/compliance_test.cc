/*
 * Checks the steps that fit an answer to a compliance mode. Requests run through the real
 * operation handlers against a small registry of scalars, and adaptToVersion1 then turns the
 * result into something an SNMPv1 manager can take. A second group builds answers of known encoded
 * size and checks that encodeTrimmed drops just enough bindings from the end to fit
 * kMaxMessageSize. The last test covers the words that select the modes and what each leaves
 * unchanged.
 */
#include "agent/compliance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../engine/engine_test_util.h"
#include "codec/message.h"
#include "codec/oid.h"
#include "engine/operations.h"
#include "words/compliance_words.h"

namespace otnsim {
namespace {

using enginetest::Arcs;
using enginetest::describeAll;
using enginetest::dotted;
using enginetest::makeRequest;
using Lines = std::vector<std::string>;

// A registry under P = 1.3.6.1.4.1.99999, in OID order:
//   P.1, P.2, P.5    INTEGER scalars answering their last arc (1, 2, 5)
//   P.3, P.4, P.6    Counter64 scalars
//   P.7              a scalar whose get handler fails
//   P.8              a Counter64 scalar, the last instance of the view
constexpr Oid kP = oid({1, 3, 6, 1, 4, 1, 99999});
// The text form of kP with a trailing dot, so that p + "2.0 02=2" reads as instance, tag in hex
// and value. It has to change together with kP and priv.
const std::string p = "1.3.6.1.4.1.99999.";
constexpr uint32_t kView = 0xFFFFFFFF;

Arcs priv(const Arcs& tail) {
  return enginetest::concat({1, 3, 6, 1, 4, 1, 99999}, tail);
}

int32_t numberGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  value->tag = tag::kInteger;
  // The object's name has no instance part, so its last arc is the number that tells it apart: P.5
  // answers 5. An expected binding therefore shows which object really answered.
  value->value = static_cast<int32_t>(object->name.subIds[object->name.count - 1]);
  return errorStatus::noError;
}
// No expected binding below contains this value, because a version 1 answer may not carry a
// Counter64.
int32_t counter64Get(const MibObject*, const InstanceIndex*, VarValue* value) {
  value->tag = tag::kCounter64;
  value->value = 1;
  value->data = 64;
  return errorStatus::noError;
}
// Fails without touching the value, so a caller must go by the returned status alone.
int32_t failingGet(const MibObject*, const InstanceIndex*, VarValue*) {
  return errorStatus::genErr;
}

MibObject scalar(uint32_t arc, int32_t valueTag, Handler get) {
  // Fields not named here keep their defaults, so these objects can be read but not written; the
  // Set case on P.2.0 relies on that.
  return {.name = child(kP, {arc}), .tag = valueTag, .get = get, .instances = &scalarInstances};
}

MibObject objects[] = {
    scalar(1, tag::kInteger, numberGet),      scalar(2, tag::kInteger, numberGet),
    scalar(3, tag::kCounter64, counter64Get), scalar(4, tag::kCounter64, counter64Get),
    scalar(5, tag::kInteger, numberGet),      scalar(6, tag::kCounter64, counter64Get),
    scalar(7, tag::kInteger, failingGet),     scalar(8, tag::kCounter64, counter64Get),
};
// P.8 is listed first, out of OID order, while the GetNext cases expect it last, so the walk may
// not depend on the order given here. The null pointer ends the list.
const MibObject* registry[] = {&objects[7], &objects[0], &objects[1], &objects[2], &objects[3],
                               &objects[4], &objects[5], &objects[6], nullptr};

TEST(ComplianceTest, Version1ErrorStatusFoldsEverySnmpV2Status) {
  using namespace errorStatus;
  // Pairs of SNMPv2 status and expected version 1 status. The first six exist in version 1 and map
  // to themselves. The last two pairs lie just outside the range of known statuses, below and
  // above, and must give genErr rather than pass through.
  const int32_t cases[][2] = {
      {noError, noError},
      {tooBig, tooBig},
      {noSuchName, noSuchName},
      {badValue, badValue},
      {readOnly, readOnly},
      {genErr, genErr},
      {noAccess, noSuchName},
      {wrongType, badValue},
      {wrongLength, badValue},
      {wrongEncoding, badValue},
      {wrongValue, badValue},
      {noCreation, noSuchName},
      {inconsistentValue, badValue},
      {resourceUnavailable, genErr},
      {commitFailed, genErr},
      {undoFailed, genErr},
      {authorizationError, noSuchName},
      {notWritable, noSuchName},
      {inconsistentName, noSuchName},
      {-1, genErr},
      {inconsistentName + 1, genErr},
  };
  for (const auto& [version2, version1] : cases) {
    SCOPED_TRACE(version2);
    EXPECT_EQ(version1ErrorStatus(version2), version1);
  }
}

TEST(ComplianceTest, Version1AnswersCarryNoExceptionsNorCounter64) {
  // Puts the small registry in place for as long as this object lives, so it must be declared
  // before any handler runs.
  enginetest::ScopedRegistry scope(registry);
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<Arcs> names;
    int32_t nonRepeaters;  // GetBulk
    int32_t maxRepetitions;
    int result;
    int32_t errorStatus;
    int32_t errorIndex;
    Lines bindings;
  };
  using namespace errorStatus;
  constexpr uint32_t kGet = pduType::kGetRequest;
  constexpr uint32_t kNext = pduType::kGetNextRequest;
  constexpr uint32_t kBulk = pduType::kGetBulkRequest;
  constexpr uint32_t kSet = pduType::kSetRequest;
  constexpr int kKept = kAnswerKept;
  constexpr int kEcho = kAnswerEchoesRequest;
  // P.99 is not registered: Get finds no such object and Set cannot create it, and both end as
  // noSuchName.
  const Arcs absent = priv({99, 0});
  // clang-format off
  const Case cases[] = {
      // name
      //  type   request names                          non-rep max-rep result status      index
      //  bindings answered (none listed: the request's, echoed)
      {"Get of values",
       kGet,  {priv({2, 0}), priv({5, 0})},               0, 0, kKept, noError,    0,
       {p + "2.0 02=2", p + "5.0 02=5"}},
      {"Get: noSuchInstance",
       kGet,  {priv({2, 0}), priv({2}), absent},          0, 0, kEcho, noSuchName, 2, {}},
      {"Get: noSuchObject",
       kGet,  {absent},                                   0, 0, kEcho, noSuchName, 1, {}},
      {"Get: Counter64",
       kGet,  {priv({2, 0}), priv({3, 0})},               0, 0, kEcho, noSuchName, 2, {}},
      {"Get: genErr goes before an exception",
       kGet,  {absent, priv({7, 0})},                     0, 0, kEcho, genErr,     2, {}},
      {"GetNext of a value",
       kNext, {priv({1, 0})},                             0, 0, kKept, noError,    0,
       {p + "2.0 02=2"}},
      {"GetNext passes over Counter64",
       kNext, {priv({2, 0}), priv({3})},                  0, 0, kKept, noError,    0,
       {p + "5.0 02=5", p + "5.0 02=5"}},
      {"GetNext: Counter64, then a failing handler",
       kNext, {priv({5, 0})},                             0, 0, kEcho, genErr,     1, {}},
      {"GetNext: Counter64 up to the end of the view",
       kNext, {priv({7, 0})},                             0, 0, kEcho, noSuchName, 1, {}},
      {"GetNext: end of the view",
       kNext, {priv({1, 0}), priv({8, 0})},               0, 0, kEcho, noSuchName, 2, {}},
      {"GetBulk of values",
       kBulk, {priv({1, 0}), priv({0})},                  1, 2, kKept, noError,    0,
       {p + "2.0 02=2", p + "1.0 02=1", p + "2.0 02=2"}},
      // Answers P.1.0 | P.5.0 P.1.0 | P.6.0 P.2.0: the Counter64 is the
      // first repeater's, in the second repetition.
      {"GetBulk: a repeater's Counter64",
       kBulk, {priv({0}), priv({4, 0}), priv({0})},       1, 2, kEcho, noSuchName, 2, {}},
      {"GetBulk: a non-repeater's end of the view",
       kBulk, {priv({8, 0})},                             1, 0, kEcho, noSuchName, 1, {}},
      {"Set: notWritable",
       kSet,  {priv({2, 0})},                             0, 0, kKept, noSuchName, 1, {}},
      {"Set: noCreation",
       kSet,  {absent},                                   0, 0, kKept, noSuchName, 1, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PduPtr request = newPdu(c.type);
    // A GetBulk request carries non-repeaters and max-repetitions in the places where other PDUs
    // have error status and error index. The other request types use 0 for both.
    request->errorStatus = c.nonRepeaters;
    request->errorIndex = c.maxRepetitions;
    VarValue null;
    null.tag = tag::kNull;
    Lines echoed;
    // Builds the request and, next to it, the text of the same names with null values (tag 05),
    // which is what an echoing answer must contain.
    for (const Arcs& name : c.names) {
      appendBinding(request.get(), name.data(), static_cast<int32_t>(name.size()), null);
      echoed.push_back(dotted(name) + " 05");
    }
    PduPtr response = newPdu(pduType::kResponse);
    // The conditional can choose among the four handlers because they have the same signature.
    // Their own return value is dropped, since the test judges the response.
    const auto operation = c.type == kGet    ? handleGet
                           : c.type == kNext ? handleGetNext
                           : c.type == kBulk ? handleGetBulk
                                             : handleSet;
    (void)operation(*request, response.get(), kView);

    // Needs the request and the view because a GetNext that lands on a Counter64 has to walk on.
    // From P.2.0 it passes P.3.0 and P.4.0 and answers P.5.0. From P.5.0 it passes P.6.0 and meets
    // the failing P.7.0, which gives genErr. From P.7.0 only the Counter64 P.8.0 is left, so the
    // answer is noSuchName.
    EXPECT_EQ(adaptToVersion1(*request, response.get(), kView), c.result);
    EXPECT_EQ(response->errorStatus, c.errorStatus);
    EXPECT_EQ(response->errorIndex, c.errorIndex);
    // A Set error counts as kAnswerKept and still shows the request's bindings, because the
    // response already holds them.
    EXPECT_EQ(describeAll(*response), c.bindings.empty() ? echoed : c.bindings);
  }
}

// The array is 7 bytes long with its terminator; the calls below pass 6 so that the NUL is not
// encoded.
constexpr uint8_t kCommunity[] = "public";

// An answer of text bindings P.<i>.0 with texts of the given lengths.
PduPtr answer(const std::vector<int32_t>& textLengths) {
  PduPtr pdu = newPdu(pduType::kResponse);
  // The same id in every answer, since its encoded size is part of the message length and its
  // bytes are compared later.
  pdu->requestId = 0x1234567;
  for (size_t i = 0; i < textLengths.size(); ++i) {
    const std::string text(static_cast<size_t>(textLengths[i]), 't');
    // The arcs run from 1 to 25 at most in these tests. Below 128 an arc takes one byte in BER, so
    // all names have the same encoded size and only the texts make bindings differ.
    const Arcs name = priv({static_cast<uint32_t>(i + 1), 0});
    appendBinding(pdu.get(), name.data(), static_cast<int32_t>(name.size()),
                  enginetest::textValue(text));
  }
  return pdu;
}

// The message length of `pdu` with the bytes in *bytes, or -1 when it does
// not fit kMaxMessageSize.
int32_t encodedLength(const Pdu& pdu, std::vector<uint8_t>* bytes = nullptr) {
  uint8_t buffer[kMaxMessageSize];
  // Goes in as the room in the buffer and comes back as the length of the message.
  int32_t length = kMaxMessageSize;
  if (encodeMessage(pdu, buffer, &length, 1, kCommunity, 6) != 0) return -1;
  if (bytes != nullptr) bytes->assign(buffer, buffer + length);
  return length;
}
int32_t encodedLength(const std::vector<int32_t>& textLengths) {
  return encodedLength(*answer(textLengths));
}

// Twelve texts whose message is exactly kMaxMessageSize bytes: each byte
// added to a text shorter than 128 bytes adds one to the message.
std::vector<int32_t> twelveOfExactlyMaxSize() {
  std::vector<int32_t> lengths(12, 100);
  // Grows the texts from front to back, each to 127 bytes at most, until the message reaches the
  // limit; texts after that point stay at 100.
  for (size_t i = 0; i < lengths.size(); ++i) {
    while (lengths[i] < 127 && encodedLength(lengths) < kMaxMessageSize) ++lengths[i];
  }
  return lengths;
}

TEST(ComplianceTest, TrimKeepsTheLongestPrefixThatFits) {
  const std::vector<int32_t> exact = twelveOfExactlyMaxSize();
  // The table below rests on this equality. If the twelve texts fell a byte short, the expected
  // lengths of kMaxMessageSize and kMaxMessageSize - 1 would both be wrong.
  ASSERT_EQ(encodedLength(exact), kMaxMessageSize);
  const auto plus = [&](std::vector<int32_t> more) {
    std::vector<int32_t> all = exact;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The first twelve texts now encode to one byte less than the limit. A thirteenth binding, even
  // with an empty text, needs more than that byte for its name and headers, so it must go and the
  // byte stays unused.
  std::vector<int32_t> oneShort = plus({0});
  oneShort[0] -= 1;
  // Short and long texts alternate irregularly, so the cut cannot be found by assuming equal
  // sizes. No count is given; the prefix checks at the end of the loop decide.
  const std::vector<int32_t> mixed = {1,   127, 50,  3,  127, 127, 90,  127, 127,
                                      127, 60,  127, 20, 127, 5,   127, 127, 8};
  struct Case {
    const char* name;
    std::vector<int32_t> texts;
    // Number of leading bindings that may not be dropped. With thirteen bindings of which twelve
    // fit, a value of 12 succeeds and 13 must fail.
    int32_t keep;
    int32_t kept;    // bindings sent; 0: any; -1: the call fails
    int32_t length;  // of the message sent; 0: any
  };
  const Case cases[] = {
      {"exactly the message size, whole", exact, 0, 12, kMaxMessageSize},
      {"one binding too many", plus({1}), 0, 12, kMaxMessageSize},
      {"thirteen too many", plus(std::vector<int32_t>(13, 127)), 0, 12, kMaxMessageSize},
      {"one byte under the size", oneShort, 0, 12, kMaxMessageSize - 1},
      {"non-repeaters that just fit", plus({1}), 12, 12, kMaxMessageSize},
      {"non-repeaters that do not fit", plus({1}), 13, -1, 0},
      {"mixed sizes", mixed, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PduPtr pdu = answer(c.texts);
    const int32_t count = static_cast<int32_t>(c.texts.size());
    uint8_t buffer[kMaxMessageSize];
    int32_t length = kMaxMessageSize;
    const int result = encodeTrimmed(pdu.get(), c.keep, buffer, &length, 1, kCommunity, 6);
    // On failure the caller gets back what it passed in: the length still holds the buffer size
    // and the PDU has all its bindings, so another answer can be built from it.
    if (c.kept < 0) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(length, kMaxMessageSize);
      EXPECT_EQ(describeAll(*pdu).size(), static_cast<size_t>(count)) << "left whole";
      continue;
    }
    ASSERT_EQ(result, 0);
    // The bindings are dropped from the PDU itself, so counting what is left tells how many were
    // sent.
    const int32_t kept = static_cast<int32_t>(describeAll(*pdu).size());
    if (c.kept > 0) {
      EXPECT_EQ(kept, c.kept);
    }
    if (c.length > 0) {
      EXPECT_EQ(length, c.length);
    }
    // The longest prefix: the sent one fits, one more binding would not.
    const std::vector<int32_t> texts(c.texts.begin(), c.texts.begin() + kept);
    std::vector<uint8_t> sent;
    // Encodes a fresh answer of just the kept texts. Equal bytes show that the enclosing lengths
    // were written for the shortened list and not for the original one.
    EXPECT_EQ(encodedLength(*answer(texts), &sent), length);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), sent);
    // Nothing dropped means there is no longer prefix to try.
    if (kept < count) {
      const std::vector<int32_t> longer(c.texts.begin(), c.texts.begin() + kept + 1);
      EXPECT_EQ(encodedLength(longer), -1);
    }
  }
}

TEST(ComplianceTest, WordsOfEachChoice) {
  struct Case {
    ComplianceChoice choice;
    const char* word;
    bool accepted;
    ComplianceModes before;
    ComplianceModes after;
  };
  using enum ComplianceChoice;
  // The initializers go in member order: v1Exceptions, then bulkOverflow. The two mixed sets serve
  // to show that changing one mode leaves the other alone.
  constexpr ComplianceModes kDesigned = {kV1ExceptionsDesigned, kBulkOverflowTooBig};
  constexpr ComplianceModes kStandard = {kV1ExceptionsRfc3584, kBulkOverflowTrim};
  constexpr ComplianceModes kRfc3584Only = {kV1ExceptionsRfc3584, kBulkOverflowTooBig};
  constexpr ComplianceModes kTrimOnly = {kV1ExceptionsDesigned, kBulkOverflowTrim};
  // Words match without regard to case. A word is valid only for its own choice, so "rfc3584" is
  // refused for the general setting and "standard" for a single mode. "designed" for the
  // exceptions, starting from kStandard, gives kTrimOnly: the overflow mode stays at trim.
  const Case cases[] = {
      {kCompliance, "standard", true, kDesigned, kStandard},
      {kCompliance, "DESIGNED", true, kStandard, kDesigned},
      {kV1Exceptions, "rfc3584", true, kDesigned, kRfc3584Only},
      {kV1Exceptions, "designed", true, kStandard, kTrimOnly},
      {kBulkOverflow, "trim", true, kDesigned, kTrimOnly},
      {kBulkOverflow, "toobig", true, kStandard, kRfc3584Only},
      {kCompliance, "rfc3584", false, kDesigned, kDesigned},
      {kV1Exceptions, "standard", false, kDesigned, kDesigned},
      {kBulkOverflow, "", false, kStandard, kStandard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Starts from the case's own modes, so for a refused word the checks below prove that nothing
    // was changed.
    ComplianceModes defaults = c.before;
    EXPECT_EQ(applyComplianceWord(c.choice, c.word, &defaults), c.accepted);
    EXPECT_EQ(defaults.v1Exceptions, c.after.v1Exceptions);
    EXPECT_EQ(defaults.bulkOverflow, c.after.bulkOverflow);
  }
}

}  // namespace
}  // namespace otnsim
