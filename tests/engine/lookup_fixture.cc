/*
 * Defines a fixed set of MIB objects and instance tables in static storage and installs them as
 * the engine's registry while a LookupRegistry lives. The constructor passes a fresh copy of the
 * unsorted pointer list to the scoped registry, then rebuilds the row tables and resets the scalar
 * storage and the last-seen object, so that one test's writes do not reach the next. The objects,
 * the tables and the installed array are shared by every LookupRegistry, so two must not be alive
 * at once.
 */
#include "lookup_fixture.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "codec/oid.h"
#include "engine/accessors.h"

namespace otnsim::enginetest {

namespace {

constexpr Oid kP = oid({1, 3, 6, 1, 4, 1, 99999});

int32_t scalarNumber = 42;
char helloText[128] = "hello";

InstanceTable oneRowTable;
InstanceTable twoPartTable;
InstanceTable emptyTable;

// The even instances 2 to 10.
int evenGenerator(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out, int mode) {
  // The length is tested first, so suffix[0] is not read from an empty suffix. {4} is an instance;
  // {5}, {12} and {4, 1} are refused with 1.
  if (mode == kGeneratorExact) {
    if (suffixLength != 1 || suffix[0] % 2 != 0 || suffix[0] < 2 || suffix[0] > 10) return 1;
    out->subIds[0] = suffix[0];
    out->count = 1;
    return 0;
  }
  // The first even v with {v} after the suffix: v > suffix[0], since {s} sorts
  // before every extension of it.
  if (suffixLength > 0 && suffix[0] >= 10) return 1;
  // An empty suffix, {0} and {1} give 2, {3} gives 3 + 2 - 1 = 4 and {4} gives 6. The check above
  // stops at 10, so the largest result is 9 + 2 - 1 = 10.
  const uint32_t next = suffixLength == 0 || suffix[0] < 2 ? 2 : suffix[0] + 2 - suffix[0] % 2;
  out->subIds[0] = next;
  out->count = 1;
  return 0;
}
InstanceTable generatorTable{nullptr, kGeneratorForm, evenGenerator};

int32_t rowGet(const MibObject* object, const InstanceIndex* index, VarValue* value) {
  LookupRegistry::lastObjectSeen = object;
  value->tag = tag::kInteger;
  value->value = static_cast<int32_t>(index->subIds[index->count - 1]);
  return errorStatus::noError;
}

// Returns badValue rather than genErr, so that a test can tell the handler's status from the one
// the engine reports.
int32_t failingGet(const MibObject*, const InstanceIndex*, VarValue*) {
  return errorStatus::badValue;
}

// The mask 0xF0000000 has no bit in common with kLowView, so the low view misses this object and
// the full view sees it. It shares helloText with textScalar.
MibObject hiddenDescr{.name = oid({1, 3, 6, 1, 2, 1, 1, 1}),
                      .tag = tag::kOctetString,
                      .get = scalarGet,
                      .readView = kHiddenMask,
                      .storage = enginetest::textAt<helloText>,
                      .instances = &scalarInstances};
MibObject numberScalar{.name = child(kP, {1, 1}),
                       .tag = tag::kInteger,
                       .get = scalarGet,
                       .storage = enginetest::storageAt<scalarNumber>,
                       .instances = &scalarInstances};
MibObject textScalar{.name = child(kP, {1, 2}),
                     .tag = tag::kOctetString,
                     .access = kReadWrite,
                     .test = scalarTest,
                     .get = scalarGet,
                     .commit = scalarCommit,
                     .undo = scalarUndo,
                     .writeView = kHiddenMask,
                     .storage = enginetest::textAt<helloText>,
                     .instances = &scalarInstances};
MibObject hiddenScalar{.name = child(kP, {1, 3}),
                       .tag = tag::kGauge32,
                       .get = scalarGet,
                       .readView = kHiddenMask,
                       .instances = &scalarInstances};
MibObject failingScalar{.name = child(kP, {1, 4}),
                        .tag = tag::kInteger,
                        .get = failingGet,
                        .instances = &scalarInstances};
MibObject firstColumn{
    .name = child(kP, {2, 1, 1}), .tag = tag::kInteger, .get = rowGet, .instances = &oneRowTable};
MibObject secondColumn{
    .name = child(kP, {2, 1, 2}), .tag = tag::kInteger, .get = rowGet, .instances = &oneRowTable};
MibObject twoPartColumn{
    .name = child(kP, {3, 1, 1}), .tag = tag::kInteger, .get = rowGet, .instances = &twoPartTable};
MibObject emptyColumn{
    .name = child(kP, {4, 1, 1}), .tag = tag::kInteger, .get = rowGet, .instances = &emptyTable};
MibObject generatedColumn{.name = child(kP, {5, 1, 1}),
                          .tag = tag::kInteger,
                          .get = rowGet,
                          .instances = &generatorTable};
// The largest 32-bit arc sorts last only when arcs compare as unsigned; as a signed value it would
// be -1.
MibObject lastScalar{.name = child(kP, {4294967295u}),
                     .tag = tag::kInteger,
                     .get = scalarGet,
                     .instances = &scalarInstances};

// Deliberately out of order, so that the tests rely on sortRegistry. Each
// fixture installs a fresh copy, since sorting reorders the installed array.
const MibObject* const kUnsorted[] = {
    &lastScalar,  &twoPartColumn, &numberScalar, &generatedColumn, &secondColumn, &hiddenScalar,
    &emptyColumn, &firstColumn,   &hiddenDescr,  &failingScalar,   &textScalar,   nullptr,
};
static_assert(std::size(kUnsorted) == LookupRegistry::kEntryCount + 1);
// Static, because the registry goes on using the array after the constructor's initializer
// returns. Sorting works on this copy, which leaves kUnsorted as written.
const MibObject* installedEntries[std::size(kUnsorted)];

const MibObject** freshEntries() {
  std::copy(std::begin(kUnsorted), std::end(kUnsorted), installedEntries);
  return installedEntries;
}

void buildTwoPartRows() {
  // Rows are listed in ascending unsigned order, which scanRows in the registry test depends on.
  static constexpr uint32_t kRows[][2] = {{1, 1}, {1, 2}, {2, 1}, {2147483648u, 5}};
  twoPartTable.rows.reset(new InstanceIndex[std::size(kRows)]);
  for (size_t i = 0; i < std::size(kRows); ++i) {
    twoPartTable.rows[i].subIds[0] = kRows[i][0];
    twoPartTable.rows[i].subIds[1] = kRows[i][1];
    twoPartTable.rows[i].count = 2;
  }
  twoPartTable.count = static_cast<int32_t>(std::size(kRows));
}

}  // namespace

const MibObject* LookupRegistry::lastObjectSeen = nullptr;

const MibObject* const* LookupRegistry::unsorted() {
  return kUnsorted;
}

LookupRegistry::LookupRegistry() : scope_(freshEntries()) {
  // The objects hold pointers to these tables, so rows filled after the registry is installed are
  // still seen.
  fillInstanceRange(1, 10, &oneRowTable);
  buildTwoPartRows();
  clearInstanceTable(&emptyTable);
  std::snprintf(helloText, sizeof helloText, "hello");
  scalarNumber = 42;
  lastObjectSeen = nullptr;
}

LookupRegistry::~LookupRegistry() {
  // This body runs before scope_ is destroyed, so the registry is still installed while its tables
  // are emptied.
  clearInstanceTable(&oneRowTable);
  clearInstanceTable(&twoPartTable);
}

}  // namespace otnsim::enginetest
