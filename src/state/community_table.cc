#include "state/community_table.h"

#include <cstring>

namespace otnsim {
namespace {

void setRow(CommunityEntry* row, int32_t kind, const char* community, uint32_t viewMask) {
  *row = CommunityEntry{};
  row->kind = kind;
  std::strncpy(row->community, community, sizeof row->community - 1);
  row->viewMask = viewMask;
}

}  // namespace

void defaultCommunityTable(CommunityEntry (&table)[kCommunityRows]) {
  static constexpr char kSecondCommunity[] = "a quiet river flows by old stones";
  for (CommunityEntry& row : table) row = CommunityEntry{};
  setRow(&table[0], kReadRow, "marlin", 0x0000FFFF);
  setRow(&table[1], kTrapRow, "marlin", 0x0000FFFF);
  setRow(&table[2], kWriteRow, "marlin", 0xFFFFFFFF);
  setRow(&table[3], kReadRow, kSecondCommunity, 0xFFFFFFFF);
  setRow(&table[4], kWriteRow, kSecondCommunity, 0xFFFFFFFF);
}

CommunityEntry communityTable[kCommunityRows];

namespace {
// Fills the live table with the built-in rows before main() runs; start-up
// replaces them when the configuration names its own rows.
const bool kDefaultsInstalled = [] {
  defaultCommunityTable(communityTable);
  return true;
}();
}  // namespace

}  // namespace otnsim
