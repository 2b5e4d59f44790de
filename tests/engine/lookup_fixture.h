// A small registry for the lookup and retrieval tests. Sorted, it is:
//
//   1.3.6.1.2.1.1.1        OCTET STRING scalar, read view 0xF0000000
//   P.1.1                  INTEGER scalar 42
//   P.1.2                  OCTET STRING scalar "hello", read-write
//   P.1.3                  Gauge32 scalar, read view 0xF0000000
//   P.1.4                  INTEGER scalar whose get handler fails
//   P.2.1.1, P.2.1.2       columns of a table with rows 1 to 10
//   P.3.1.1                column of a table with rows 1.1 1.2 2.1 2147483648.5
//   P.4.1.1                column of an empty table
//   P.5.1.1                column whose instances a generator makes: 2 4 6 8 10
//   P.4294967295           INTEGER scalar
//
// with P = 1.3.6.1.4.1.99999. Column values are INTEGER: the last
// sub-identifier of the row.
#pragma once

#include "engine/registry.h"
#include "engine_test_util.h"

namespace otnsim::enginetest {

inline const Arcs kPrivate = {1, 3, 6, 1, 4, 1, 99999};
inline constexpr uint32_t kHiddenMask = 0xF0000000;
inline constexpr uint32_t kLowView = 0x0000FFFF;
inline constexpr uint32_t kFullView = 0xFFFFFFFF;

inline Arcs priv(const Arcs& tail) {
  return concat(kPrivate, tail);
}

// Installs the registry and builds its tables for the life of the object.
class LookupRegistry {
 public:
  LookupRegistry();
  ~LookupRegistry();

  // The entries in their unsorted order, null-terminated.
  static const MibObject* const* unsorted();
  static constexpr int32_t kEntryCount = 11;

  // The object of the last successful column get (the engine's copy).
  static const MibObject* lastObjectSeen;

 private:
  ScopedRegistry scope_;
};

}  // namespace otnsim::enginetest
