// Registry rows of the objects that exist only to be found: scalars that
// answer the placeholder of their type at the single instance .0. Several
// names look like table columns (their last arcs are 1 and a column number);
// they are scalars all the same.
#include <iterator>

#include "mib/object_rows.h"

namespace otnsim {
namespace {

// Prefix of the first table. The arcs of a row are appended to it, so {3, 3, 1, 5} is registered
// as 1.3.6.1.4.1.7431.1.3.3.1.5. The rows go from {1, 9} straight to {3, 1}, because arc 2 belongs
// to the port inventory, and a row added here under arc 2 could collide with a name there.
constexpr Oid kEnterprise = oid({1, 3, 6, 1, 4, 1, 7431, 1});
// Prefix of the second table. Its rows leave out {3, 1, 1, 2}, which the port inventory registers
// as the profile selector; the same name here would put two objects with one OID in the registry.
constexpr Oid kDevice = oid({1, 3, 6, 1, 4, 1, 6352, 1, 2});
// Already reaches down to the parent of the rows, so each one adds a single arc: {4} becomes
// 1.3.6.1.2.1.10.23.1.1.2.1.4.
constexpr Oid kTransmission = oid({1, 3, 6, 1, 2, 1, 10, 23, 1, 1, 2, 1});

// The tag does double duty in these rows: it is the type of the object and it also selects the
// placeholder that is answered, so changing a row's tag changes its value as well.
constexpr uint8_t kInt = tag::kInteger;
constexpr uint8_t kText = tag::kOctetString;
constexpr uint8_t kGauge = tag::kGauge32;
// Needed by the device rows alone, for the address columns under {4, 1, 1, 2, 1} and {4, 1, 2, 2,
// 1}.
constexpr uint8_t kAddress = tag::kIpAddress;
constexpr uint8_t kOid = tag::kObjectId;
// Both row helpers copy this one mask into readView and writeView. They set no access, test or
// commit, so the write mask does not make a row writable.
constexpr uint32_t kView = kPrivateView;

// Served by scalarGet with no storage, which answers the placeholder. The
// port inventory under kEnterprise.2 lies between them.
// clang-format off
constexpr MibObject enterpriseScalarObjects[] = {
    //             parent       arcs           tag     view
    readOnlyScalar(kEnterprise, {1, 1},        kOid,   kView),
    readOnlyScalar(kEnterprise, {1, 2},        kGauge, kView),
    readOnlyScalar(kEnterprise, {1, 3},        kText,  kView),
    readOnlyScalar(kEnterprise, {1, 4},        kText,  kView),
    readOnlyScalar(kEnterprise, {1, 5},        kText,  kView),
    readOnlyScalar(kEnterprise, {1, 6},        kText,  kView),
    readOnlyScalar(kEnterprise, {1, 7},        kText,  kView),
    readOnlyScalar(kEnterprise, {1, 8},        kText,  kView),
    readOnlyScalar(kEnterprise, {1, 9},        kText,  kView),
    readOnlyScalar(kEnterprise, {3, 1},        kInt,   kView),
    readOnlyScalar(kEnterprise, {3, 2},        kText,  kView),
    readOnlyScalar(kEnterprise, {3, 3, 1, 5},  kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 1},        kText,  kView),
    readOnlyScalar(kEnterprise, {4, 2, 1, 2},  kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 3},        kGauge, kView),
    readOnlyScalar(kEnterprise, {4, 4, 1, 1},  kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 4, 1, 2},  kGauge, kView),
    readOnlyScalar(kEnterprise, {4, 4, 1, 3},  kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 4, 1, 4},  kText,  kView),
    readOnlyScalar(kEnterprise, {4, 4, 1, 5},  kText,  kView),
    readOnlyScalar(kEnterprise, {4, 4, 1, 6},  kText,  kView),
    readOnlyScalar(kEnterprise, {4, 5},        kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 6},        kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 7},        kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 8},        kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 9, 1, 2},  kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 9, 1, 3},  kGauge, kView),
    readOnlyScalar(kEnterprise, {4, 9, 1, 4},  kInt,   kView),
    readOnlyScalar(kEnterprise, {4, 9, 1, 5},  kText,  kView),
    readOnlyScalar(kEnterprise, {4, 9, 1, 6},  kText,  kView),
    readOnlyScalar(kEnterprise, {4, 9, 1, 7},  kText,  kView),
    readOnlyScalar(kEnterprise, {4, 9, 1, 8},  kText,  kView),
    readOnlyScalar(kEnterprise, {5, 1},        kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 2},        kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 3},        kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 4},        kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 5},        kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 6, 1, 1},  kGauge, kView),
    readOnlyScalar(kEnterprise, {5, 6, 1, 2},  kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 6, 1, 3},  kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 6, 1, 4},  kText,  kView),
    readOnlyScalar(kEnterprise, {5, 6, 1, 5},  kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 6, 1, 6},  kText,  kView),
    readOnlyScalar(kEnterprise, {5, 7, 1, 2},  kGauge, kView),
    readOnlyScalar(kEnterprise, {5, 7, 1, 3},  kInt,   kView),
    readOnlyScalar(kEnterprise, {5, 7, 1, 4},  kInt,   kView),
};

// The profile selector, kDevice.3.1.1.2, belongs to the port inventory.
constexpr MibObject deviceScalarObjects[] = {
    //                parent   arcs                 tag       view
    placeholderScalar(kDevice, {3, 1, 1, 1},        kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 3},        kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 4},        kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 5},        kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 6},        kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 7},        kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 8},        kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 9},        kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 10},       kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 11},       kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 1, 12},       kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 1, 13},       kGauge,   kView),
    placeholderScalar(kDevice, {3, 1, 1, 14},       kGauge,   kView),
    placeholderScalar(kDevice, {3, 1, 1, 15},       kText,    kView),
    placeholderScalar(kDevice, {3, 1, 1, 16},       kText,    kView),
    placeholderScalar(kDevice, {3, 1, 2, 1},        kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 2, 2, 1, 1},  kGauge,   kView),
    placeholderScalar(kDevice, {3, 1, 2, 2, 1, 2},  kText,    kView),
    placeholderScalar(kDevice, {3, 1, 2, 2, 1, 3},  kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 2, 2, 1, 4},  kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 2, 2, 1, 5},  kGauge,   kView),
    placeholderScalar(kDevice, {3, 1, 3, 1, 1, 1},  kGauge,   kView),
    placeholderScalar(kDevice, {3, 1, 3, 1, 1, 2},  kText,    kView),
    placeholderScalar(kDevice, {3, 1, 3, 1, 1, 3},  kText,    kView),
    placeholderScalar(kDevice, {3, 1, 3, 1, 1, 4},  kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 4, 1, 1, 1},  kText,    kView),
    placeholderScalar(kDevice, {3, 1, 4, 1, 1, 2},  kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 4, 1, 1, 3},  kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 4, 1, 1, 4},  kInt,     kView),
    placeholderScalar(kDevice, {3, 1, 4, 1, 1, 5},  kInt,     kView),
    placeholderScalar(kDevice, {4, 1, 1, 1},        kInt,     kView),
    placeholderScalar(kDevice, {4, 1, 1, 2, 1, 1},  kInt,     kView),
    placeholderScalar(kDevice, {4, 1, 1, 2, 1, 2},  kText,    kView),
    placeholderScalar(kDevice, {4, 1, 1, 2, 1, 3},  kAddress, kView),
    placeholderScalar(kDevice, {4, 1, 1, 2, 1, 4},  kAddress, kView),
    placeholderScalar(kDevice, {4, 1, 1, 2, 1, 5},  kAddress, kView),
    placeholderScalar(kDevice, {4, 1, 1, 2, 1, 6},  kAddress, kView),
    placeholderScalar(kDevice, {4, 1, 1, 2, 1, 7},  kInt,     kView),
    placeholderScalar(kDevice, {4, 1, 1, 2, 1, 8},  kInt,     kView),
    placeholderScalar(kDevice, {4, 1, 2, 1},        kInt,     kView),
    placeholderScalar(kDevice, {4, 1, 2, 2, 1, 1},  kText,    kView),
    placeholderScalar(kDevice, {4, 1, 2, 2, 1, 2},  kAddress, kView),
    placeholderScalar(kDevice, {4, 1, 2, 2, 1, 3},  kAddress, kView),
    placeholderScalar(kDevice, {4, 1, 2, 2, 1, 4},  kAddress, kView),
    placeholderScalar(kDevice, {4, 1, 2, 2, 1, 5},  kInt,     kView),
    placeholderScalar(kDevice, {4, 1, 2, 2, 1, 6},  kInt,     kView),
};

// These rows, like the device rows, name placeholderGet as their handler, whereas the enterprise
// rows reach the placeholder through scalarGet with a null storage. To give one of them a real
// value, its helper has to change too, since placeholderScalar takes no storage argument.
constexpr MibObject transmissionObjects[] = {
    //                parent         arcs  tag    view
    placeholderScalar(kTransmission, {1},  kInt,  kView),
    placeholderScalar(kTransmission, {2},  kInt,  kView),
    placeholderScalar(kTransmission, {3},  kText, kView),
    placeholderScalar(kTransmission, {4},  kText, kView),
    placeholderScalar(kTransmission, {5},  kInt,  kView),
    placeholderScalar(kTransmission, {6},  kInt,  kView),
};
// clang-format on

static_assert(std::size(enterpriseScalarObjects) == kEnterpriseScalarRows);
// A row added or removed must be matched in kDeviceScalarRows, and then in the total of 230
// asserted beside it, because mibRegistry sizes its array from the sum of the group sizes.
static_assert(std::size(deviceScalarObjects) == kDeviceScalarRows);
// The smallest group: six rows, which take the last six slots before the terminating null when
// mibRegistry first fills its array.
static_assert(std::size(transmissionObjects) == kTransmissionRows);
// The comparison is strict, so a duplicated name fails the build just as a misplaced one does.
// Arcs are compared from the left and the first difference decides: {4, 2, 1, 2} precedes {4, 3}
// because 2 is less than 3, although it is the longer name.
static_assert(namesAscending(enterpriseScalarObjects));
// Arcs compare as numbers, not as text, so {3, 1, 1, 9} comes before {3, 1, 1, 10}. {3, 1, 1, 16}
// still precedes {3, 1, 2, 1}, since the third arc differs first. Gaps are allowed, which is why
// the missing selector row does not matter here.
static_assert(namesAscending(deviceScalarObjects));
// Checks this table by itself; order between the groups is left to sortRegistry, which works on
// the assembled array.
static_assert(namesAscending(transmissionObjects));

}  // namespace

// mibRegistry stores the address of each row behind this span, not a copy. The rows must therefore
// live in static storage, as the constexpr array does; a span over a local table would leave the
// registry with dangling pointers.
std::span<const MibObject, kEnterpriseScalarRows> enterpriseScalarRows() {
  return enterpriseScalarObjects;
}
// The fixed extent in the return type is what appendGroup deduces as N, so the number of rows
// copied comes from the type. An array of another length would not convert to this span.
std::span<const MibObject, kDeviceScalarRows> deviceScalarRows() {
  return deviceScalarObjects;
}
// The parent of these rows sorts ahead of both private subtrees, yet mibRegistry appends them
// last. That is harmless because the static order is not the order of lookup until sortRegistry
// has run.
std::span<const MibObject, kTransmissionRows> transmissionRows() {
  return transmissionObjects;
}

}  // namespace otnsim
