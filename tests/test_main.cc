// Entry point of the unit tests.
//
// Nothing a unit test does may reach the network beyond loopback. The
// built-in community table sends notifications to 255.255.255.255, so before
// any test runs the live table is replaced by one whose trap row has its
// address filter on and no address: notifications are built but go nowhere.
// Tests that need trap destinations point them at 127.0.0.1. The live
// notification budget is unlimited, so that what one test sends never
// depends on what the tests before it sent; tests of the budget install
// their own.
#include <gtest/gtest.h>

#include <cstring>

#include "notify/notification.h"
#include "state/community_table.h"

int main(int argc, char** argv) {
  using namespace otnsim;
  for (CommunityEntry& row : communityTable) row = CommunityEntry{};
  communityTable[0].kind = kReadRow;
  std::strcpy(communityTable[0].community, "public");
  communityTable[0].viewMask = 0xFFFFFFFF;
  communityTable[1].kind = kTrapRow;
  std::strcpy(communityTable[1].community, "public");
  communityTable[1].addressFilter = 1;
  communityTable[2].kind = kWriteRow;
  std::strcpy(communityTable[2].community, "private");
  communityTable[2].viewMask = 0xFFFFFFFF;
  notificationBudget = NotificationBudget(0, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
