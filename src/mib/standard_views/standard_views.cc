/*
 * Turns the configured list of views into a bit set, keeps the process's choice in file-level
 * variables and copies the chosen groups' rows for the registry. configureStandardViews has to run
 * before the getters and buildStandardViewIndexes are used, because they only read what it stored;
 * until then no view is served. Parsing returns the set as it was written, and implied views are
 * added later, when the set is configured or its rows are appended.
 */
#include "mib/standard_views/standard_views.h"

#include "mib/standard_views/view_indexes.h"

namespace otnsim {
namespace {

uint32_t servedViews = 0;
uint32_t registeredViews = 0;
uint32_t servedLoad = kDefaultTrafficLoad;

// Bits outside kEveryView are dropped; sensor alone, 4, becomes 6.
uint32_t withImplied(uint32_t views) {
  views &= kEveryView;
  return (views & kSensorView) != 0 ? views | kEntityView : views;
}

struct ViewName {
  std::string_view name;
  uint32_t bit;
};
constexpr ViewName kViewNames[] = {{"if", kIfView},         {"entity", kEntityView},
                                   {"sensor", kSensorView}, {"lldp", kLldpView},
                                   {"alarm", kAlarmView},   {"all", kAllViews}};

}  // namespace

std::string parseStandardViews(std::string_view list, uint32_t* views) {
  if (list == "none") {
    *views = 0;
    return {};
  }
  // Collected locally, so that a list refused partway leaves *views as it was.
  uint32_t chosen = 0;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    uint32_t bits = 0;
    for (const ViewName& view : kViewNames) {
      if (item == view.name) bits = view.bit;
    }
    // An empty item matches no name, so an empty list, a doubled comma and a trailing comma end
    // here, as does `none` within a longer list.
    if (bits == 0) {
      return "bad view '" + std::string(item.substr(0, 40)) +
             "' (none, all, or a list of if, entity, sensor, lldp, alarm)";
    }
    // The test compares bits, not names: `if,all` fails at `all` because 1 & 15 is not 0, while
    // `all,alarm` gives 15 | 16 = 31.
    if ((chosen & bits) != 0) return "view '" + std::string(item) + "' given twice";
    chosen |= bits;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  *views = chosen;
  return {};
}

std::string standardViewsWord(uint32_t views) {
  views &= kEveryView;
  if (views == 0) return "none";
  std::string list;
  if ((views & kAllViews) == kAllViews) {
    list = "all";
    views &= ~kAllViews;
  }
  for (const ViewName& view : kViewNames) {
    // The `all` entry must be skipped here: its bits overlap any partial discovery set, so 3 would
    // otherwise end in `all`.
    if (view.bit == kAllViews || (views & view.bit) == 0) continue;
    if (!list.empty()) list += ',';
    list += view.name;
  }
  return list;
}

void configureStandardViews(uint32_t views, uint32_t load, bool perElement) {
  servedViews = withImplied(views);
  registeredViews = perElement ? kEveryView : servedViews;
  servedLoad = load > 100 ? 100 : load;
}

uint32_t registeredStandardViews() {
  return registeredViews;
}

uint32_t impliedStandardViews(uint32_t views) {
  return withImplied(views);
}

uint32_t standardViews() {
  return servedViews;
}

uint32_t trafficLoad() {
  return servedLoad;
}

void appendStandardViewRows(uint32_t views, std::vector<const MibObject*>* out) {
  views = withImplied(views);
  // The registry's copies carry their view as their group; reserved whole
  // first, so that the pointers handed out stay put.
  static std::vector<MibObject> copies;
  copies.clear();
  // A group added to the table below must join this sum too, or push_back may reallocate and leave
  // the pointers in `out` dangling.
  copies.reserve(ifMibRows().size() + entityMibRows().size() + entitySensorRows().size() +
                 lldpMibRows().size() + alarmMibRows().size() + ituAlarmMibRows().size());
  const struct {
    uint32_t bit;
    std::span<const MibObject> rows;
  } groups[] = {
      {kIfView, ifMibRows()},     {kEntityView, entityMibRows()}, {kSensorView, entitySensorRows()},
      {kLldpView, lldpMibRows()}, {kAlarmView, alarmMibRows()},   {kAlarmView, ituAlarmMibRows()}};
  for (const auto& group : groups) {
    if ((views & group.bit) == 0) continue;
    for (const MibObject& row : group.rows) {
      copies.push_back(row);
      copies.back().group = group.bit;
      out->push_back(&copies.back());
    }
  }
}

int buildStandardViewIndexes() {
  // Decided by the registered views, not the served ones, since an element may select the sensors
  // later.
  return buildViewIndexes((registeredViews & kSensorView) != 0);
}

}  // namespace otnsim
