// The Set operation on a registry of probe objects whose handlers log every
// call and fail on demand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/oid.h"
#include "engine/accessors.h"
#include "engine/operations.h"
#include "engine/registry.h"
#include "engine_test_util.h"
#include "state/memory_budget.h"

namespace otnsim {
namespace {

using enginetest::Arcs;
using enginetest::concat;
using enginetest::describeAll;
using enginetest::dotted;
using enginetest::intValue;
using enginetest::makeRequest;
using enginetest::Request;
using enginetest::textValue;
using Lines = std::vector<std::string>;

// Runs handleSet on a private table of objects and checks four things: its return value, the error
// status and index, the echoed bindings, and which handlers ran in what order. The fixture
// installs the table, set() builds a request and an empty response, and the handlers look up their
// Probe by object name to learn how to behave. Handlers append to callLog and record commits in
// the probe, which the tests read afterwards. All this state is global, so the fixture resets it
// around each test, and tests that loop over cases must reset what they use themselves.
constexpr Oid kS = oid({1, 3, 6, 1, 4, 1, 99998});
const Arcs kSArcs = {1, 3, 6, 1, 4, 1, 99998};
constexpr uint32_t kFullView = 0xFFFFFFFF;

// Entries are separated by one blank: t, c or u for test, commit or undo, or m for a copy made,
// then the object's number. A Set of object 1 that succeeds leaves "t1 c1". Comparing the whole
// string catches a missing, extra or misplaced call.
std::string callLog;

// What a probe object's handlers do; probeOf finds it by the object's name.
struct Probe {
  const char* id;
  // For the three statuses, 0 is success; any other value is handed back by the matching handler
  // as its result.
  int32_t testStatus = 0;
  int32_t commitStatus = 0;
  int32_t undoStatus = 0;
  int32_t rewriteTo = -1;                // the test rewrites value to this when >= 0
  InstanceTable* clearOnTest = nullptr;  // the test empties this table
  // Stays -1 until a commit succeeds, so a value from a request can be told from no write at all.
  int32_t stored = -1;
  // Counts successful commits only. An undo does not lower it.
  int32_t commits = 0;
  // Leaves id alone, because probeOf finds the probe by it.
  void reset() {
    testStatus = commitStatus = undoStatus = 0;
    rewriteTo = -1;
    clearOnTest = nullptr;
    stored = -1;
    commits = 0;
  }
};

Probe* probeOf(const MibObject* object);

void logCall(const char* what, const MibObject* object) {
  if (!callLog.empty()) callLog += ' ';
  callLog += what;
  callLog += probeOf(object)->id;
}

// Reads back what the last successful commit stored, or -1 if there was none.
int32_t probeGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  value->tag = tag::kInteger;
  value->value = probeOf(object)->stored;
  return 0;
}
// The call is logged before the status is returned, so a refusing test still shows in the log. A
// rewrite changes the value in place, which is how the commit comes to see it.
int32_t probeTest(const MibObject* object, const InstanceIndex*, VarValue* value) {
  logCall("t", object);
  Probe* probe = probeOf(object);
  if (probe->clearOnTest != nullptr) clearInstanceTable(probe->clearOnTest);
  if (probe->rewriteTo >= 0) value->value = probe->rewriteTo;
  return probe->testStatus;
}
// A failing commit is logged but leaves stored and commits untouched, so the counters show which
// writes really took effect.
int32_t probeCommit(const MibObject* object, const InstanceIndex*, VarValue* value) {
  logCall("c", object);
  Probe* probe = probeOf(object);
  if (probe->commitStatus != 0) return probe->commitStatus;
  probe->stored = value->value;
  ++probe->commits;
  return 0;
}
// Only logs and reports its status: stored and commits keep what the commit left there. Tests must
// therefore judge an undo by the log, not by the probe's value.
int32_t probeUndo(const MibObject* object, const InstanceIndex*, VarValue*) {
  logCall("u", object);
  return probeOf(object)->undoStatus;
}

// Position and id part ways after "6": there is no "7", so probes[6] has id "8". Objects 7, 11, 12
// and 13 use the real scalar accessors and need no probe.
Probe probes[] = {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"8"}, {"9"}, {"10"}};
Probe& probe1 = probes[0];
Probe& probe2 = probes[1];
Probe& probe3 = probes[2];
Probe& readOnlyProbe = probes[4];
Probe& notAccessibleProbe = probes[5];
Probe& guardedProbe = probes[6];
Probe& createProbe = probes[7];
Probe& columnProbe = probes[8];

char textStorage[128] = "";

// A probe object's first arc under kS is its probe's id.
Probe* probeOf(const MibObject* object) {
  // kS has 7 arcs, so index 7 is the first arc below it. For the column kS.9.1.1 that is 9, which
  // selects the probe with id "9".
  const std::string id = std::to_string(object->name.subIds[kS.count]);
  for (Probe& probe : probes) {
    if (probe.id == id) return &probe;
  }
  // The handlers use the result without checking it, so each object given probe handlers must have
  // an entry in probes.
  return nullptr;
}
// Words that, like an element's texts, are shared until written: a write
// plans the copy, which the commit makes (and logs as m12 or m13).
struct CopiedWord {
  // Reads use shared until own exists; from then on own is used for reads and writes alike, and
  // shared keeps its old value.
  int32_t shared = 0;
  std::unique_ptr<int32_t> own;
  MemoryReservation reserved;
};
CopiedWord copiedWords[2];
// The size charged to the budget for one copy. It is a round figure for the limits in the tests,
// not the size of the word.
constexpr uint32_t kCopyBytes = 100;

// The plan carries the word's index in copy.copy, so one function serves both words: index 0 logs
// m12 and index 1 logs m13.
StorageRef makeCopiedWord(const StorageRef& planned, MemoryReservation reserved) {
  CopiedWord& word = copiedWords[planned.copy.copy];
  if (!callLog.empty()) callLog += ' ';
  callLog += "m" + std::to_string(12 + planned.copy.copy);
  // Two bindings may both have planned a copy of the same word before either commits. The second
  // call must keep the first copy, since replacing it would free storage whose address was already
  // handed out.
  if (word.own == nullptr) word.own = std::make_unique<int32_t>(word.shared);
  word.reserved.take(std::move(reserved));
  return {.address = word.own.get()};
}

// Picks one of three answers: the own copy if there is one, the shared word for a read, or else a
// plan with no address yet. The index is a template parameter so that each word gets a plain
// function to use as an object's storage.
template <uint32_t N>
StorageRef copiedWord(Intent intent) {
  CopiedWord& word = copiedWords[N];
  if (word.own != nullptr) return {.address = word.own.get()};
  if (intent == Intent::kRead) return {.address = &word.shared};
  return {.copy = {.make = makeCopiedWord, .copy = N, .bytes = kCopyBytes}};
}

// These objects use the real scalar handlers, which do not write to callLog. In the log they show
// up only through their m entries.
constexpr MibObject copiedScalar(Oid name, ScalarStorage storage) {
  return MibObject{.name = name,
                   .tag = tag::kInteger,
                   .access = kReadWrite,
                   .test = scalarTest,
                   .get = scalarGet,
                   .commit = scalarCommit,
                   .undo = scalarUndo,
                   .storage = storage,
                   .instances = &scalarInstances};
}

Oid oidStorage;
// The fixture fills both tables before each test. Row 2 is then present, while rows 7 and 9 stand
// for absent ones.
InstanceTable createTable;
InstanceTable columnTable;

// The probe is the one probeOf finds by the name; it is named here for the reader.
constexpr MibObject writable(Oid name, const Probe* /*probe*/, uint32_t writeView = 0) {
  return MibObject{.name = name,
                   .tag = tag::kInteger,
                   .access = kReadWrite,
                   .test = probeTest,
                   .get = probeGet,
                   .commit = probeCommit,
                   .undo = probeUndo,
                   .writeView = writeView,
                   .instances = &scalarInstances};
}

// Object 5 sets no access and no test or commit handler, and a Set on it must end as read-only.
// Object 6 has a full set of handlers, so an empty log proves that its access alone stopped the
// Set. Object 8 has write view 0xF0000000, which shares no bit with the view 0x0000FFFF but does
// with kFullView.
MibObject objects[] = {
    writable(child(kS, {1}), &probe1),
    writable(child(kS, {2}), &probe2),
    writable(child(kS, {3}), &probe3),
    writable(child(kS, {4}), &probes[3]),
    {.name = child(kS, {5}), .tag = tag::kInteger, .get = probeGet, .instances = &scalarInstances},
    {.name = child(kS, {6}),
     .tag = tag::kInteger,
     .access = kNotAccessible,
     .test = probeTest,
     .get = probeGet,
     .commit = probeCommit,
     .undo = probeUndo,
     .instances = &scalarInstances},
    // The real scalar accessors on a 128-byte text.
    {.name = child(kS, {7}),
     .tag = tag::kOctetString,
     .access = kReadWrite,
     .test = scalarTest,
     .get = scalarGet,
     .commit = scalarCommit,
     .undo = scalarUndo,
     .storage = enginetest::textAt<textStorage>,
     .instances = &scalarInstances},
    // The real scalar accessors on an OBJECT IDENTIFIER.
    {.name = child(kS, {11}),
     .tag = tag::kObjectId,
     .access = kReadWrite,
     .test = scalarTest,
     .get = scalarGet,
     .commit = scalarCommit,
     .undo = scalarUndo,
     .storage = enginetest::storageAt<oidStorage>,
     .instances = &scalarInstances},
    writable(child(kS, {8}), &guardedProbe, 0xF0000000),
    {.name = child(kS, {9, 1, 1}),
     .tag = tag::kInteger,
     .access = kReadCreate,
     .test = probeTest,
     .get = probeGet,
     .commit = probeCommit,
     .undo = probeUndo,
     .instances = &createTable},
    {.name = child(kS, {10, 1, 1}),
     .tag = tag::kInteger,
     .access = kReadWrite,
     .test = probeTest,
     .get = probeGet,
     .commit = probeCommit,
     .undo = probeUndo,
     .instances = &columnTable},
    copiedScalar(child(kS, {12}), copiedWord<0>),
    copiedScalar(child(kS, {13}), copiedWord<1>),
};

// One slot more than there are objects, for the null pointer that ends the list.
const MibObject* entries[std::size(objects) + 1];

// Turns a short tail into a full name: s({1, 0}) is 1.3.6.1.4.1.99998.1.0, the single instance of
// object 1.
Arcs s(const Arcs& tail) {
  return concat(kSArcs, tail);
}

class SetTest : public ::testing::Test {
 protected:
  // Static because it runs in the constructor's initializer list, where its result is needed to
  // build registry_.
  static const MibObject** freshEntries() {
    for (size_t i = 0; i < std::size(objects); ++i) entries[i] = &objects[i];
    entries[std::size(objects)] = nullptr;
    return entries;
  }

  SetTest() : registry_(freshEntries()) {
    for (Probe& probe : probes) probe.reset();
    callLog.clear();
    textStorage[0] = 0;
    oidStorage = Oid{};
    fillInstanceRange(1, 3, &createTable);
    fillInstanceRange(1, 3, &columnTable);
    forgetCopies();
  }
  ~SetTest() override {
    clearInstanceTable(&createTable);
    clearInstanceTable(&columnTable);
    forgetCopies();
  }
  // Words and budget are reset together, because each word may hold a reservation drawn on that
  // budget.
  static void forgetCopies() {
    for (CopiedWord& word : copiedWords) word = CopiedWord{};
    memoryBudget().reset();
  }
  static uint64_t copiesUsed() { return memoryBudget().used(MemoryUse::kElementCopies); }

  // Runs a Set and returns its result; the response is in response_.
  int set(const std::vector<Request>& bindings, uint32_t view = kFullView) {
    // Request and response are kept as members so that a test can still compare the two after the
    // call.
    request_ = makeRequest(pduType::kSetRequest, bindings);
    response_ = newPdu(pduType::kResponse);
    // The result is 0 once the commits have begun, even if one of them fails; that failure shows
    // only in the response. Refusals before the commits, by validation, budget or binding count,
    // give -1.
    return handleSet(*request_, response_.get(), view);
  }

  enginetest::ScopedRegistry registry_;
  PduPtr request_;
  PduPtr response_;
};

// Positions count from 1, and the first refusal ends the pass: with the second of three refused,
// the log is "t2 t1" and binding 3 is never tested. Access is checked in the same pass as the
// tests, binding by binding, which is why a read-only second binding still leaves "t1" in the log.
TEST_F(SetTest, ReportsTheFirstValidationErrorWithItsPosition) {
  // Fills all 128 bytes of textStorage and so leaves no room for the terminating zero.
  const std::string longText(128, 'a');
  const std::string shortText = "abc";
  // Same bytes as a text that would fit, so only the tag can be the reason for the refusal.
  VarValue bitString;
  bitString.tag = tag::kBitString;
  bitString.setBytes(shortText.data(), 3);
  struct Case {
    const char* what;
    std::vector<Request> bindings;
    uint32_t view;
    int32_t probe1Test, createTest;
    int32_t status, index;
    std::string log;
  };
  // A refusing test is reported differently on the creation path: for an absent row its wrongValue
  // becomes 18, whereas for an existing instance the test's own status, 10 or 12, reaches the
  // response.
  const Case cases[] = {
      {"unregistered OID", {{s({99, 0}), intValue(1)}}, kFullView, 0, 0, 11, 1, ""},
      {"prefix of objects", {{kSArcs, intValue(1)}}, kFullView, 0, 0, 11, 1, ""},
      {"outside the write view", {{s({8, 0}), intValue(1)}}, 0x0000FFFF, 0, 0, 11, 1, ""},
      {"inside the write view", {{s({8, 0}), intValue(1)}}, kFullView, 0, 0, 0, 0, "t8 c8"},
      {"object without instance", {{s({1}), intValue(1)}}, kFullView, 0, 0, 11, 1, ""},
      {"suffix too long", {{s({1, 0, 1}), intValue(1)}}, kFullView, 0, 0, 11, 1, ""},
      {"absent row, read-write", {{s({10, 1, 1, 9}), intValue(1)}}, kFullView, 0, 0, 11, 1, ""},
      {"absent row, read-create, refused",
       {{s({9, 1, 1, 7}), intValue(1)}},
       kFullView,
       0,
       errorStatus::wrongValue,
       18,
       1,
       "t9"},
      {"absent row, read-create, accepted",
       {{s({9, 1, 1, 7}), intValue(1)}},
       kFullView,
       0,
       0,
       0,
       0,
       "t9 c9"},
      // On the creation path no tag is compared: the test decides.
      {"absent row, read-create, other tag",
       {{s({9, 1, 1, 7}), textValue(shortText)}},
       kFullView,
       0,
       0,
       0,
       0,
       "t9 c9"},
      {"not-accessible", {{s({6, 0}), intValue(1)}}, kFullView, 0, 0, 6, 1, ""},
      {"read-only", {{s({5, 0}), intValue(1)}}, kFullView, 0, 0, 17, 1, ""},
      {"wrong tag", {{s({1, 0}), textValue(shortText)}}, kFullView, 0, 0, 7, 1, ""},
      {"Gauge32 for INTEGER", {{s({1, 0}), intValue(1, tag::kGauge32)}}, kFullView, 0, 0, 7, 1, ""},
      {"BIT STRING value", {{s({7, 0}), bitString}}, kFullView, 0, 0, 7, 1, ""},
      {"test refuses",
       {{s({1, 0}), intValue(1)}},
       kFullView,
       errorStatus::wrongValue,
       0,
       10,
       1,
       "t1"},
      {"test status passed on",
       {{s({1, 0}), intValue(1)}},
       kFullView,
       errorStatus::inconsistentValue,
       0,
       12,
       1,
       "t1"},
      {"text of 128 bytes", {{s({7, 0}), textValue(longText)}}, kFullView, 0, 0, 3, 1, ""},
      {"second binding read-only",
       {{s({1, 0}), intValue(1)}, {s({5, 0}), intValue(2)}},
       kFullView,
       0,
       0,
       17,
       2,
       "t1"},
      {"second of three refused",
       {{s({2, 0}), intValue(1)}, {s({1, 0}), intValue(2)}, {s({3, 0}), intValue(3)}},
       kFullView,
       errorStatus::badValue,
       0,
       3,
       2,
       "t2 t1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One fixture instance serves the whole loop, so probe settings and log would otherwise leak
    // from case to case.
    for (Probe& probe : probes) probe.reset();
    callLog.clear();
    probe1.testStatus = c.probe1Test;
    createProbe.testStatus = c.createTest;
    EXPECT_EQ(set(c.bindings, c.view), c.status == 0 ? 0 : -1);
    EXPECT_EQ(response_->errorStatus, c.status);
    EXPECT_EQ(response_->errorIndex, c.index);
    EXPECT_EQ(callLog, c.log);
    // The bindings come back unchanged whether the Set succeeded or was refused.
    EXPECT_EQ(describeAll(*response_), describeAll(*request_));
    EXPECT_EQ(textStorage[0], 0);
  }
}

TEST_F(SetTest, StoresATextThroughTheScalarAccessors) {
  const std::string text = "new name!!";
  ASSERT_EQ(set({{s({7, 0}), textValue(text)}}), 0);
  EXPECT_EQ(response_->errorStatus, errorStatus::noError);
  EXPECT_EQ(response_->type, pduType::kResponse);
  EXPECT_EQ(response_->requestId, request_->requestId);
  EXPECT_EQ(describeAll(*response_), describeAll(*request_));
  EXPECT_STREQ(textStorage, "new name!!");
}

// A request made in memory, not decoded, stores an OBJECT IDENTIFIER with its
// own sub-identifiers and echoes it unchanged.
TEST_F(SetTest, StoresAnObjectIdentifierFromARequestBuiltInMemory) {
  const Oid arcs = oid({1, 3, 6, 1, 99998});
  VarValue value;
  value.tag = tag::kObjectId;
  // For an OBJECT IDENTIFIER the length counts sub-identifiers, 5 here, not bytes.
  value.setBytes(arcs.subIds, arcs.count);
  ASSERT_EQ(set({{s({11, 0}), value}}), 0);
  EXPECT_EQ(response_->errorStatus, errorStatus::noError);
  EXPECT_EQ(dotted(oidStorage.subIds, oidStorage.count), "1.3.6.1.99998");
  VarValue echoed;
  ASSERT_EQ(bindingToValue(*response_->bindings, &echoed), 0);
  // Tag and length are asserted before the sub-identifiers are read, since reading them under
  // another tag or with too large a count would run over unrelated memory.
  ASSERT_EQ(echoed.tag, tag::kObjectId);
  ASSERT_LE(echoed.value, kMaxSubIds);
  EXPECT_EQ(dotted(echoed.subIds(), echoed.value), "1.3.6.1.99998");
}

// Every lookup precedes every test: binding 1's test empties the table of
// binding 2, which still passes with the row it was looked up with. Every
// test precedes every commit.
TEST_F(SetTest, LooksUpAllThenTestsAllThenCommitsAll) {
  // With lookups mixed in among the tests, binding 2 would find its row gone and fail with 11, as
  // an absent read-write row does.
  probe1.clearOnTest = &columnTable;
  ASSERT_EQ(
      set({{s({1, 0}), intValue(5)}, {s({10, 1, 1, 2}), intValue(6)}, {s({2, 0}), intValue(7)}}),
      0);
  EXPECT_EQ(response_->errorStatus, errorStatus::noError);
  EXPECT_EQ(callLog, "t1 t10 t2 c1 c10 c2");
  EXPECT_EQ(columnProbe.stored, 6);
}

// A copy is made at the commit of its write, after every test and once the
// budget has granted its bytes (once for each copy, however many bindings
// write it); a Set refused by a test or by the budget makes none.
TEST_F(SetTest, CopiesAreReservedAfterTheTestsAndMadeAtTheCommits) {
  ASSERT_EQ(set({{s({12, 0}), intValue(5)},
                 {s({1, 0}), intValue(6)},
                 {s({13, 0}), intValue(7)},
                 {s({12, 0}), intValue(8)}}),
            0);
  EXPECT_EQ(response_->errorStatus, errorStatus::noError);
  // m12 appears twice because both writes to object 12 were planned before the first copy existed;
  // the second finds the copy in place and writes 8 over 5.
  EXPECT_EQ(callLog, "t1 m12 c1 m13 m12");
  ASSERT_NE(copiedWords[0].own, nullptr);
  EXPECT_EQ(*copiedWords[0].own, 8);
  EXPECT_EQ(*copiedWords[1].own, 7);
  // Three writes went to two words, so 200 bytes are charged, not 300.
  EXPECT_EQ(copiesUsed(), 2 * kCopyBytes);
  EXPECT_EQ(copiedWords[0].reserved.bytes(), kCopyBytes);

  struct Case {
    const char* what;
    int32_t probe1Test;
    uint64_t limit;
    int32_t status;
    int32_t index;
  };
  // With a limit of 150 the first copy's 100 bytes fit and the second would need 200 in all, so
  // the error names binding 4, the write to object 13. With 50 not even the first fits, and the
  // error names binding 2.
  const Case cases[] = {
      {"a test refuses", errorStatus::wrongValue, 0, errorStatus::wrongValue, 3},
      {"the budget refuses the second copy", 0, kCopyBytes + kCopyBytes / 2,
       errorStatus::resourceUnavailable, 4},
      {"the budget refuses the first copy", 0, kCopyBytes / 2, errorStatus::resourceUnavailable, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forgetCopies();
    callLog.clear();
    probe1.reset();
    probe1.testStatus = c.probe1Test;
    memoryBudget().setLimit(c.limit);
    EXPECT_EQ(set({{s({2, 0}), intValue(1)},
                   {s({12, 0}), intValue(5)},
                   {s({1, 0}), intValue(6)},
                   {s({13, 0}), intValue(7)}}),
              -1);
    EXPECT_EQ(response_->errorStatus, c.status);
    EXPECT_EQ(response_->errorIndex, c.index);
    EXPECT_EQ(callLog, "t2 t1") << "nothing made, nothing committed";
    EXPECT_EQ(copiedWords[0].own, nullptr);
    EXPECT_EQ(copiedWords[1].own, nullptr);
    // Where the budget refuses the second copy, the 100 bytes already granted to the first must
    // have been given back.
    EXPECT_EQ(copiesUsed(), 0u);
  }
}

// The echo still shows 5 while 99 is stored, so the value that the handlers work on must be
// separate from the response's bindings.
TEST_F(SetTest, CommitsTheValueATestRewroteButEchoesTheRequest) {
  probe1.rewriteTo = 99;
  ASSERT_EQ(set({{s({1, 0}), intValue(5)}}), 0);
  EXPECT_EQ(probe1.stored, 99);
  EXPECT_EQ(describeAll(*response_), Lines{"1.3.6.1.4.1.99998.1.0 02=5"});
}

// Undo runs forward from binding 1 up to the one before the failed commit, which is not undone
// itself, and later bindings are never committed. The index keeps naming the failed commit even
// when an undo fails, and the handler's genErr gives way to commitFailed or undoFailed.
TEST_F(SetTest, FailedCommitUndoesEarlierCommitsUntilAnUndoFails) {
  struct Case {
    const char* what;
    int failingCommit;  // 1-based
    int32_t undo1;
    int32_t status;
    std::string log;
    // Successful commits per binding. A binding that was undone still counts 1, as in the last
    // case, where u1 succeeds.
    int committed[4];
  };
  const Case cases[] = {
      {"first commit fails", 1, 0, errorStatus::commitFailed, "c1", {0, 0, 0, 0}},
      // Undo of binding 1 fails, so binding 2 is not undone; 1 and 2 stay.
      {"third fails, first undo fails",
       3,
       errorStatus::undoFailed,
       errorStatus::undoFailed,
       "c1 c2 c3 u1",
       {1, 1, 0, 0}},
      {"third fails, first undo works, second fails",
       3,
       0,
       errorStatus::undoFailed,
       "c1 c2 c3 u1 u2",
       {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (Probe& probe : probes) probe.reset();
    // Binding 2's undo fails in each case, but this matters only where the undo pass gets that
    // far: not when the first commit fails, nor when u1 has already stopped it.
    probe2.undoStatus = errorStatus::undoFailed;
    probe1.undoStatus = c.undo1;
    // Works as an index because the first four probes have the ids 1 to 4, in the order of the
    // bindings below.
    probes[c.failingCommit - 1].commitStatus = errorStatus::genErr;
    callLog.clear();
    EXPECT_EQ(set({{s({1, 0}), intValue(1)},
                   {s({2, 0}), intValue(2)},
                   {s({3, 0}), intValue(3)},
                   {s({4, 0}), intValue(4)}}),
              0);
    EXPECT_EQ(response_->errorStatus, c.status);
    EXPECT_EQ(response_->errorIndex, c.failingCommit);
    // The log starts with the four tests.
    EXPECT_EQ(callLog, "t1 t2 t3 t4 " + c.log);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(probes[i].commits, c.committed[i]) << "binding " << i + 1;
  }
}

// Status commitFailed tells the requester that the earlier writes were rolled back; the index
// still points at binding 3, whose commit failed.
TEST_F(SetTest, EveryUndoSucceedingGivesCommitFailed) {
  probe2.undoStatus = 0;
  probe3.commitStatus = errorStatus::genErr;
  ASSERT_EQ(set({{s({1, 0}), intValue(1)}, {s({2, 0}), intValue(2)}, {s({3, 0}), intValue(3)}}), 0);
  EXPECT_EQ(response_->errorStatus, errorStatus::commitFailed);
  EXPECT_EQ(response_->errorIndex, 3);
  EXPECT_EQ(callLog, "t1 t2 t3 c1 c2 c3 u1 u2");
}

// Checks both sides of the limit: 25 bindings pass and 26 are refused. An empty request is a
// success that calls no handler.
TEST_F(SetTest, BindingCountLimits) {
  struct Case {
    size_t bindings;
    int result;
    int32_t status;
    size_t echoed;
    int commits;
  };
  const Case cases[] = {
      {0, 0, errorStatus::noError, 0, 0},
      {25, 0, errorStatus::noError, 25, 25},
      // Refused whole: nothing looked up, tested or committed, nothing echoed.
      {26, -1, errorStatus::tooBig, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bindings) + " bindings");
    probe1.reset();
    callLog.clear();
    // All bindings name the same instance, and duplicates are not merged: 25 bindings give 25
    // commits on one probe.
    const std::vector<Request> bindings(c.bindings, Request{s({1, 0}), intValue(3)});
    EXPECT_EQ(set(bindings), c.result);
    EXPECT_EQ(response_->type, pduType::kResponse);
    EXPECT_EQ(response_->errorStatus, c.status);
    // Stays 0 for tooBig as well, because no single binding is to blame.
    EXPECT_EQ(response_->errorIndex, 0);
    EXPECT_EQ(describeAll(*response_).size(), c.echoed);
    EXPECT_EQ(probe1.commits, c.commits);
    // For 26 bindings the log must be empty, which shows that not even a test ran before the
    // refusal.
    EXPECT_EQ(callLog.empty(), c.commits == 0);
  }
}

}  // namespace
}  // namespace otnsim
