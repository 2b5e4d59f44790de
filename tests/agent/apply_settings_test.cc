/*
 * Checks how applySettings carries a Settings object into the process-wide state: community table,
 * trap port, MIB texts, uptime, notification budget and compliance modes. One test parses a
 * configuration text, dirties the live state, applies the result and reads the globals back; the
 * other applies a default Settings to see what is kept. Because the state is global, the fixture
 * saves it before each test and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../notify/trap_listener.h"
#include "agent/settings.h"
#include "engine/uptime_clock.h"
#include "mib/mib.h"
#include "mib/system_group.h"
#include "notify/notification.h"
#include "state/element.h"

namespace otnsim {
namespace {

// Puts the MIB texts and the uptime offset back after a test.
class ApplySettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    savedTexts_ = systemTexts;
    // Copies the full 128 bytes, so whatever follows the terminator is restored as well.
    std::memcpy(savedKey_, ripAuthenticationKey, 128);
  }
  void TearDown() override {
    systemTexts = savedTexts_;
    std::memcpy(ripAuthenticationKey, savedKey_, 128);
    setUptimeOffset(0);
    // Has to come before markStartTime, which would otherwise take the new origin from the test's
    // fixed clock.
    setWallClock(nullptr);
    markStartTime();  // a real origin again for the tests that follow
    setCompliance(ComplianceModes{}, &processElement());
  }
  LiveSettingsGuard guard_;
  SystemTexts savedTexts_;
  char savedKey_[128];
};

TEST_F(ApplySettingsTest, InstallsWhatTheFileSays) {
  Settings settings;
  std::string error;
  ASSERT_EQ(parseConfig("community write w from 127.0.0.1\n"
                        "community trap t from none\n"
                        "trapPort 9999\n"
                        "notificationCommunity n\n"
                        "sysDescr d\nsysContact \"\"\nsysLocation l\n"
                        "ripAuthenticationKey k\nuptimeOffset 500\n"
                        "notificationLimit 7 9\n"
                        "compliance standard\nbulkOverflow tooBig\n",
                        "t", &settings, &error),
            kSettingsOk)
      << error;
  // The file fills only rows 0 and 1, so this row survives unless the whole table is replaced.
  setRow(5, kReadRow, "left over", 0);
  // Overwrites all but the last byte. Copying just the terminator of the empty sysContact would
  // leave 126 of these behind.
  std::memset(systemTexts.sysContact.bytes, 'x', 127);
  // The clock stands still at 50, so no time passes after markStartTime and the uptime is exactly
  // the offset, 500.
  setWallClock([]() -> int64_t { return 50; });
  markStartTime();
  applySettings(settings);

  EXPECT_EQ(std::memcmp(&communityTable[0], &settings.communityRows[0], sizeof(CommunityEntry)), 0);
  EXPECT_EQ(communityTable[1].kind, kTrapRow);
  EXPECT_EQ(communityTable[5].kind, kEmptyRow) << "the whole table is replaced";
  EXPECT_EQ(trapPort, 9999);
  EXPECT_STREQ(notificationCommunity, "n");
  EXPECT_STREQ(systemTexts.sysDescr.bytes, "d");
  EXPECT_EQ(std::string(systemTexts.sysContact.bytes, 128), std::string(128, '\0'))
      << "no old bytes remain";
  EXPECT_STREQ(systemTexts.sysLocation.bytes, "l");
  EXPECT_STREQ(ripAuthenticationKey, "k");
  EXPECT_EQ(uptimeNow(), 500u);
  EXPECT_EQ(notificationBudget.bucket().rate(), 7u);
  EXPECT_EQ(notificationBudget.bucket().burst(), 9u);
  // The later bulkOverflow line changes one mode of "compliance standard" and leaves the other as
  // the standard has it.
  EXPECT_EQ(processElement().v1Exceptions, kV1ExceptionsRfc3584);
  EXPECT_EQ(processElement().bulkOverflow, kBulkOverflowTooBig);
  ElementState other;
  setCompliance(settings.start.compliance, &other);
  EXPECT_EQ(other.v1Exceptions, kV1ExceptionsRfc3584);
  EXPECT_EQ(other.bulkOverflow, kBulkOverflowTooBig);
}

TEST_F(ApplySettingsTest, KeepsTheTableAndTextsTheFileDoesNotName) {
  setRow(0, kReadRow, "kept", 0x1);
  const std::string descr = systemTexts.sysDescr.bytes;
  applySettings(Settings{});
  EXPECT_STREQ(communityTable[0].community, "kept");
  EXPECT_EQ(systemTexts.sysDescr.bytes, descr);
  // From here on the test expects default values, not kept ones.
  EXPECT_EQ(trapPort, 162);
  EXPECT_STREQ(notificationCommunity, "marlin");
  EXPECT_EQ(notificationBudget.bucket().rate(), kDefaultNotificationRate);
  EXPECT_EQ(notificationBudget.bucket().burst(), kDefaultNotificationBurst);
  EXPECT_EQ(processElement().v1Exceptions, kV1ExceptionsDesigned);
  EXPECT_EQ(processElement().bulkOverflow, kBulkOverflowTooBig);
}

}  // namespace
}  // namespace otnsim
