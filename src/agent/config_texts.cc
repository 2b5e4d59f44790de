// The directives of the system texts and the other texts of the agent.
#include <string>
#include <string_view>

#include "agent/config_directives.h"
#include "mib/text_template.h"
#include "state/community_table.h"
#include "words/numbers.h"

namespace otnsim::config {
namespace {

// A system text, which may hold templates: its longest expansion in any
// network must fit too.
bool takeTemplate(const Line& line, std::optional<std::string>* slot) {
  // The order matters: line.args[0] is read below only once takeText has accepted the line.
  if (!takeText(line, kMaxSettingText, slot)) return false;
  // Measured for kMaxElements, not for the number of elements configured, so the same text gets
  // the same verdict in a small network and in the largest one.
  const int32_t longest = longestExpansion(line.args[0], kMaxElements);
  // An expansion of exactly kMaxSettingText bytes still passes.
  if (longest > kMaxSettingText) {
    *line.fault = "text of " + shownWord(line.name) + " can expand to " + std::to_string(longest) +
                  " bytes (at most " + std::to_string(kMaxSettingText) + ")";
    return false;
  }
  return true;
}

// Goes to takeText with the shorter community limit and skips the expansion check, which only the
// sys texts get.
bool doNotificationCommunity(const Line& line) {
  return takeText(line, kMaxCommunityLength, &line.settings->notificationCommunity);
}

bool doSysDescr(const Line& line) {
  return takeTemplate(line, &line.settings->sysDescr);
}

bool doSysContact(const Line& line) {
  return takeTemplate(line, &line.settings->sysContact);
}

bool doSysName(const Line& line) {
  return takeTemplate(line, &line.settings->sysName);
}

bool doSysLocation(const Line& line) {
  return takeTemplate(line, &line.settings->sysLocation);
}

// Held to kMaxSettingText as written; no expansion is measured for it.
bool doRipAuthenticationKey(const Line& line) {
  return takeText(line, kMaxSettingText, &line.settings->ripAuthenticationKey);
}

// Two names lead to doNotificationCommunity and so write the same setting. A fault text quotes
// line.name, so it shows the name that was used.
constexpr Directive kDirectives[] = {
    {"notificationCommunity", doNotificationCommunity},
    {"trapcommunity", doNotificationCommunity},
    {"sysDescr", doSysDescr},
    {"sysContact", doSysContact},
    {"sysName", doSysName},
    {"sysLocation", doSysLocation},
    {"ripAuthenticationKey", doRipAuthenticationKey},
};

}  // namespace

// The span refers to a constant array of static storage, so callers may keep it.
std::span<const Directive> textDirectives() {
  return kDirectives;
}

}  // namespace otnsim::config
