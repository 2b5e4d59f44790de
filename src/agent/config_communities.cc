// The directives of the community table.
#include <cstring>
#include <string>
#include <string_view>

#include "agent/config_directives.h"
#include "state/community_table.h"
#include "words/address_words.h"
#include "words/numbers.h"

namespace otnsim::config {
namespace {

// `from ADDR[,ADDR...]` or `from none`.
bool takeAddressList(const Line& line, std::string_view list, CommunityEntry* row) {
  // Set before the list is read, so `from none` leaves the filter on with no addresses in the row,
  // which differs from a row without `from`, whose addressFilter keeps its default.
  row->addressFilter = 1;
  if (sameWord(list, "none")) return true;
  while (true) {
    // For `A,B` the first pass takes `A` and leaves `B`; the last item has no comma, so substr
    // takes the whole rest and the loop returns below. A trailing comma leaves an empty last item,
    // which still goes to parseAddress.
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    // Checked before the parse because addressCount is the index of the slot written next. A list
    // that fills the row exactly passes, since the loop returns after its last item.
    if (row->addressCount == kMaxRowAddresses) {
      *line.fault = "too many addresses after 'from' (at most 8)";
      return false;
    }
    if (!parseAddress(item, &row->addresses[row->addressCount])) {
      *line.fault =
          "bad address " + shownWord(item) + " after 'from' (expected " + kAddressWords + ")";
      return false;
    }
    ++row->addressCount;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// TEXT [view MASK] [from ADDR[,ADDR...] | from none], as one row of `kind`.
bool takeCommunityRow(const Line& line, int32_t kind) {
  // `line.name` is whatever word came before TEXT: the directive itself, or the kind when
  // doCommunity passes on the rest of its line.
  if (line.count == 0) {
    *line.fault = "missing TEXT after " + shownWord(line.name);
    return false;
  }
  // The row is built here and copied into the settings as the last step, so a line with a fault
  // leaves the table as it was.
  CommunityEntry row;
  row.kind = kind;
  // Without `view` the row's mask has all 32 bits set.
  row.viewMask = 0xFFFFFFFFu;
  const std::string& text = line.args[0];
  // The limit has to hold before the memcpy into the row's fixed storage. The copy adds no NUL of
  // its own.
  if (text.size() > static_cast<size_t>(kMaxCommunityLength)) {
    *line.fault = "community too long (" + std::to_string(text.size()) + " bytes, at most 63)";
    return false;
  }
  std::memcpy(row.community, text.data(), text.size());

  bool sawView = false, sawFrom = false;
  // After TEXT come keyword and value pairs in either order: in `public view 0xFF from none` the
  // keywords are at i = 1 and i = 3.
  for (size_t i = 1; i < line.count; i += 2) {
    const std::string& keyword = line.args[i];
    const bool isView = sameWord(keyword, "view");
    if (!isView && !sameWord(keyword, "from")) {
      *line.fault = "unexpected word " + shownWord(keyword) + " (expected 'view' or 'from')";
      return false;
    }
    // A reference, so that setting it below marks the right keyword as seen; a second `view` or
    // `from` is a fault, not an override.
    bool& seen = isView ? sawView : sawFrom;
    if (seen) {
      *line.fault = shownWord(keyword) + " given twice";
      return false;
    }
    seen = true;
    // Guards the read of args[i + 1]: `public view` has count 2, so at i = 1 the value is missing.
    if (i + 1 == line.count) {
      *line.fault = std::string("missing ") + (isView ? "MASK" : "address list") + " after " +
                    shownWord(keyword);
      return false;
    }
    const std::string& value = line.args[i + 1];
    if (isView && !parseHexOrDecimal(value, &row.viewMask)) {
      *line.fault = "bad view mask " + shownWord(value) + " (hex 0x... or decimal, 32 bits)";
      return false;
    }
    if (!isView && !takeAddressList(line, value, &row)) return false;
  }

  Settings* settings = line.settings;
  // The first row configured, by any directive of this group, drops the rows the settings came
  // with; the flag lets later rows add to the table instead of clearing it again.
  if (!settings->replacesCommunityTable) {
    settings->replacesCommunityTable = true;
    settings->communityRowCount = 0;
    for (CommunityEntry& old : settings->communityRows) old = CommunityEntry{};
  }
  // Has to follow the reset above, which may just have emptied the table; the count is also the
  // index written next.
  if (settings->communityRowCount == kCommunityRows) {
    *line.fault = "too many community rows (at most 16)";
    return false;
  }
  settings->communityRows[settings->communityRowCount++] = row;
  return true;
}

bool doCommunity(const Line& line) {
  if (line.count == 0) {
    *line.fault = "missing 'read', 'write' or 'trap' after " + shownWord(line.name);
    return false;
  }
  // kEmptyRow stands for "no word matched" until one of the three tests replaces it.
  int32_t kind = kEmptyRow;
  if (sameWord(line.args[0], "read")) kind = kReadRow;
  if (sameWord(line.args[0], "write")) kind = kWriteRow;
  if (sameWord(line.args[0], "trap")) kind = kTrapRow;
  if (kind == kEmptyRow) {
    *line.fault = "bad community kind " + shownWord(line.args[0]) + " (read, write or trap)";
    return false;
  }
  // The copy shares the settings and fault pointers, so results land in the same place. `community
  // read public` becomes name `read` with the single argument `public`, the form that `rocommunity
  // public` has from the start.
  Line rest = line;
  rest.name = line.args[0];
  ++rest.args;
  --rest.count;
  return takeCommunityRow(rest, kind);
}

bool doReadCommunity(const Line& line) {
  return takeCommunityRow(line, kReadRow);
}

bool doWriteCommunity(const Line& line) {
  return takeCommunityRow(line, kWriteRow);
}

constexpr Directive kDirectives[] = {
    {"community", doCommunity},
    {"rocommunity", doReadCommunity},
    {"rwcommunity", doWriteCommunity},
};

}  // namespace

std::span<const Directive> communityDirectives() {
  return kDirectives;
}

}  // namespace otnsim::config
