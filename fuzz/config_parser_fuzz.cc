// parseConfig on arbitrary text. Whatever it accepts stays within the limits
// the agent relies on when it installs the settings: at most 16 rows, row
// communities NUL-terminated within 63 bytes, at most 8 addresses a row,
// texts of at most 127 bytes. A refusal is one line naming the file and line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "agent/settings.h"
#include "codec/tags.h"

namespace {

using namespace otnsim;

[[noreturn]] void fail(const char* what) {
  __builtin_printf("invariant broken: %s\n", what);
  std::abort();
}

void checkText(const std::optional<std::string>& text, size_t limit, const char* what) {
  if (text.has_value() && text->size() > limit) fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Settings settings;
  std::string error;
  if (parseConfig(text, "fuzz.conf", &settings, &error) != kSettingsOk) {
    if (error.rfind("fuzz.conf:", 0) != 0) fail("error does not name FILE:LINE");
    if (error.find('\n') != std::string::npos) fail("error is more than one line");
    return 0;
  }
  if (settings.communityRowCount < 0 || settings.communityRowCount > kCommunityRows) {
    fail("row count");
  }
  for (const CommunityEntry& row : settings.communityRows) {
    if (std::memchr(row.community, 0, sizeof row.community) == nullptr) fail("community text");
    if (row.addressCount < 0 || row.addressCount > kMaxRowAddresses) fail("address count");
    if (row.kind < kEmptyRow || row.kind > kTrapRow) fail("row kind");
  }
  checkText(settings.notificationCommunity, kMaxCommunityLength, "notificationCommunity");
  checkText(settings.sysDescr, kMaxSettingText, "sysDescr");
  checkText(settings.sysContact, kMaxSettingText, "sysContact");
  checkText(settings.sysLocation, kMaxSettingText, "sysLocation");
  checkText(settings.ripAuthenticationKey, kMaxSettingText, "ripAuthenticationKey");
  if ((settings.standardViews & ~kEveryView) != 0) fail("standard views");
  if (settings.trafficLoad > 100) fail("traffic load");
  if (settings.links.rules.size() > kMaxLinkRules) fail("link count");
  for (const LinkRule& rule : settings.links.rules) {
    if (rule.lossCentiDb > kMaxLossCentiDb) fail("link loss");
    if (rule.a.element == 0 || rule.b.element == 0 || rule.a.port == 0 || rule.b.port == 0) {
      fail("link end");
    }
  }
  // The links as start-up checks them, for a network small enough to try.
  if (settings.elements <= 1000) {
    const std::string fault = LinkTable().install(settings.links, settings.elementBase + 1,
                                                  settings.elements, settings.start.profile);
    if (!fault.empty() && fault.rfind("fuzz.conf:", 0) != 0)
      fail("link error does not name FILE:LINE");
    if (fault.find('\n') != std::string::npos) fail("link error is more than one line");
  }
  return 0;
}
