// The community table: who may read, who may write, and where notifications go.
#pragma once

#include <cstdint>

#include "state/ip_address.h"

namespace otnsim {

// Values of CommunityEntry::kind.
inline constexpr int32_t kEmptyRow = 0;
inline constexpr int32_t kReadRow = 1;
inline constexpr int32_t kWriteRow = 2;
inline constexpr int32_t kTrapRow = 3;

inline constexpr int32_t kCommunityRows = 16;
inline constexpr int32_t kMaxRowAddresses = 8;

// One row. On a read or write row with addressFilter set, `addresses` are the
// senders admitted; on a trap row they are the destinations. Either family.
struct CommunityEntry {
  int32_t kind = kEmptyRow;
  char community[64] = {};  // NUL-terminated, at most 63 bytes
  int32_t addressFilter = 0;
  IpAddress addresses[kMaxRowAddresses] = {};
  int32_t addressCount = 0;
  uint32_t viewMask = 0;
};

// The live table, searched from row 0. Filled at start-up, read-only after.
extern CommunityEntry communityTable[kCommunityRows];

// The built-in rows (read, trap and write rows for "marlin" and a second pair
// with the full view).
void defaultCommunityTable(CommunityEntry (&table)[kCommunityRows]);

}  // namespace otnsim
