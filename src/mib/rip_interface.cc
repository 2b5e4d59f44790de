/*
 * Serves a small read-only table of ten fixed rows from static storage. buildRipInterfaceTable
 * fills the shared row index that the object rows below refer to, and locateRipInterfaceValue maps
 * a column and a row to the address of a row's four bytes, a constant or an empty text. The index
 * has to be built before the table has rows to walk. The locator does not consult that index but
 * checks the instance itself, so the two must agree on the row addresses.
 */
#include "mib/rip_interface.h"

#include <array>
#include <iterator>
#include <memory>
#include <new>

#include "mib/mib.h"
#include "mib/object_rows.h"

namespace otnsim {

// The setting is accepted for compatibility with existing configurations;
// nothing serves or prints it.
char ripAuthenticationKey[128] = "kwm";

InstanceTable ripInterfaceIndex;

namespace {

// Sizes the address array and the index and bounds the locator's check. Row numbers are narrowed
// to one byte, so this must stay at or below 255.
constexpr int32_t kRipRows = 10;

// Row N's address, 192.1.1.N, in network order.
constexpr std::array<std::array<uint8_t, 4>, kRipRows> makeRowAddresses() {
  std::array<std::array<uint8_t, 4>, kRipRows> addresses{};
  for (int32_t n = 1; n <= kRipRows; ++n) addresses[n - 1] = {192, 1, 1, static_cast<uint8_t>(n)};
  return addresses;
}
// Static storage, because the locator hands out pointers into it that outlive the call.
constinit std::array<std::array<uint8_t, 4>, kRipRows> rowAddresses = makeRowAddresses();

// The columns that answer the same number in every row.
struct ConstantColumn {
  // Compared with the last arc of the object's name.
  uint32_t column;
  int32_t value;
};
// clang-format off
constinit ConstantColumn constantColumns[] = {
    // column value
    {3,      1},    // rip2IfConfAuthType: noAuthentication
    {5,      3},    // rip2IfConfSend: rip1Compatible
    {6,      3},    // rip2IfConfReceive: rip1OrRip2
    {7,      0},    // rip2IfConfDefaultMetric
    {10,     2},
    {11,     30},   // TimeTicks
    {12,     120},  // TimeTicks
    {13,     180},  // TimeTicks
};
// clang-format on

// rip2IfConfAuthKey: "When read, this object always returns an OCTET STRING
// of length zero" (RFC 1724).
constinit char emptyAuthKey[1] = "";

}  // namespace

// The new rows are completed in a local array first, so a failed allocation returns -1 with the
// previous index untouched.
int buildRipInterfaceTable() {
  std::unique_ptr<InstanceIndex[]> rows(new (std::nothrow) InstanceIndex[kRipRows]);
  if (rows == nullptr) return -1;
  for (int32_t n = 1; n <= kRipRows; ++n) {
    InstanceIndex& row = rows[n - 1];
    row.subIds[0] = 192;
    row.subIds[1] = 1;
    row.subIds[2] = 1;
    // Only the last part varies, so filling by rising n leaves the rows in ascending order.
    row.subIds[3] = static_cast<uint32_t>(n);
    row.count = 4;
  }
  clearInstanceTable(&ripInterfaceIndex);
  ripInterfaceIndex.rows = std::move(rows);
  ripInterfaceIndex.count = kRipRows;
  return 0;
}

StorageRef locateRipInterfaceValue(const MibObject* object, const InstanceIndex* instance, Intent) {
  // The name check keeps the later read of the last arc in bounds.
  if (object->name.count < 1 || instance->count != 4) return {};
  const uint32_t* address = instance->subIds;
  if (address[0] != 192 || address[1] != 1 || address[2] != 1) return {};
  if (address[3] < 1 || address[3] > static_cast<uint32_t>(kRipRows)) return {};
  uint32_t column = object->name.subIds[object->name.count - 1];
  if (column == 1 || column == 9) return {.address = rowAddresses[address[3] - 1].data()};
  if (column == 4) return {.address = emptyAuthKey, .capacity = 0};
  // Iterates by reference because the address of the entry's own value is returned; a copy would
  // be gone after the return.
  for (ConstantColumn& constant : constantColumns) {
    if (constant.column == column) return {.address = &constant.value};
  }
  return {};
}

namespace {

constexpr Oid kRipIfConfEntry = oid({1, 3, 6, 1, 2, 1, 23, 3, 1});
constexpr uint8_t kAddress = tag::kIpAddress;
constexpr uint8_t kInt = tag::kInteger;
constexpr uint8_t kText = tag::kOctetString;
constexpr uint8_t kTicks = tag::kTimeTicks;
constexpr uint32_t kView = kPrivateView;

// clang-format off
constexpr MibObject ripInterfaceObjects[] = {
    //                entry            column tag       view   locator                  rows
    readOnlyColumn   (kRipIfConfEntry, 1,     kAddress, kView, locateRipInterfaceValue, &ripInterfaceIndex),
    placeholderColumn(kRipIfConfEntry, 2,     kText,    kView,                          &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 3,     kInt,     kView, locateRipInterfaceValue, &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 4,     kText,    kView, locateRipInterfaceValue, &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 5,     kInt,     kView, locateRipInterfaceValue, &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 6,     kInt,     kView, locateRipInterfaceValue, &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 7,     kInt,     kView, locateRipInterfaceValue, &ripInterfaceIndex),
    placeholderColumn(kRipIfConfEntry, 8,     kInt,     kView,                          &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 9,     kAddress, kView, locateRipInterfaceValue, &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 10,    kInt,     kView, locateRipInterfaceValue, &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 11,    kTicks,   kView, locateRipInterfaceValue, &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 12,    kTicks,   kView, locateRipInterfaceValue, &ripInterfaceIndex),
    readOnlyColumn   (kRipIfConfEntry, 13,    kTicks,   kView, locateRipInterfaceValue, &ripInterfaceIndex),
};
// clang-format on

static_assert(std::size(ripInterfaceObjects) == kRipInterfaceRows);
// A column inserted out of numeric order stops the build here.
static_assert(namesAscending(ripInterfaceObjects));

}  // namespace

// The fixed extent comes from kRipInterfaceRows, so adding a column means changing that constant
// too.
std::span<const MibObject, kRipInterfaceRows> ripInterfaceRows() {
  return ripInterfaceObjects;
}

}  // namespace otnsim
