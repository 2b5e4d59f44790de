// The directives of the standard views and the links: what they set, and
// the start-up errors of bad lines, each naming FILE:LINE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent/command_line.h"
#include "agent/settings.h"

namespace otnsim {
namespace {

// The process id in the name keeps test processes that run side by side apart. Within one process
// the same name is written again, and the "wb" mode empties the file first, so nothing of an
// earlier text is left.
std::string writeTempFile(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

// Loads `text` and a last line with the address (a network needs one) as the
// configuration file, then `options`.
int loadText(const std::string& text, std::vector<std::string> options, Settings* settings,
             std::string* error, std::string* path) {
  *path = writeTempFile("views.conf", text + "address 127.0.0.1\n");
  std::vector<std::string> args = {"otnsim", "--config", *path};
  args.insert(args.end(), options.begin(), options.end());
  // These are pointers into the strings of args, so args must be complete before the loop below
  // and must outlive the call.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return loadSettings(static_cast<int>(argv.size()), argv.data(), settings, error);
}

TEST(StandardViewsSettingsTest, DirectivesAndOptionSetTheViewsLoadAndLinks) {
  Settings settings;
  std::string error, path;
  ASSERT_EQ(loadText("elements 3\nelementProfile 2\nstandardViews if,lldp\ntrafficLoad 55\n"
                     "topology ring loss 12.25\nlink 1:97 3:98\nlink 2:97 2:98 loss 0.5\n",
                     {}, &settings, &error, &path),
            kRunAgent)
      << error;
  EXPECT_EQ(settings.standardViews, kIfView | kLldpView);
  EXPECT_EQ(settings.trafficLoad, 55u);
  EXPECT_EQ(settings.links.topology, Topology::kRing);
  EXPECT_EQ(settings.links.topologyLossCentiDb, 1225u);
  ASSERT_EQ(settings.links.rules.size(), 2u);
  // This link gives no loss of its own, so it gets the default of 10.00 dB, not the 12.25 dB of
  // the topology line.
  EXPECT_EQ(settings.links.rules[0].lossCentiDb, 1000u);
  EXPECT_EQ(settings.links.rules[1].lossCentiDb, 50u);
  EXPECT_EQ(settings.links.rules[1].origin, path + ":7");

  Settings overridden;
  ASSERT_EQ(
      loadText("standardViews all\n", {"--standard-views", "none"}, &overridden, &error, &path),
      kRunAgent);
  // The option wins over the file: the file asks for all views, and 'none' on the command line
  // leaves no view on.
  EXPECT_EQ(overridden.standardViews, 0u);
  Settings fresh;
  EXPECT_EQ(fresh.standardViews, 0u);
  EXPECT_EQ(fresh.trafficLoad, 30u);
  ASSERT_EQ(loadText("", {"--standard-views=entity,sensor"}, &overridden, &error, &path),
            kRunAgent);
  EXPECT_EQ(overridden.standardViews, kEntityView | kSensorView);
  // The alarm view is chosen on its own, beside `all` or any other.
  const std::pair<const char*, uint32_t> lists[] = {
      {"alarm", kAlarmView},
      {"all,alarm", kAllViews | kAlarmView},
      {"alarm,all", kAllViews | kAlarmView},
      {"lldp,alarm", kLldpView | kAlarmView},
      {"all", kAllViews},
  };
  for (const auto& [list, views] : lists) {
    SCOPED_TRACE(list);
    // The same object is loaded again for each list, so the rows also show that a directive
    // replaces the views set before: 'all' comes after 'lldp,alarm' and must leave no alarm view
    // behind.
    ASSERT_EQ(loadText(std::string("standardViews ") + list + "\n", {}, &overridden, &error, &path),
              kRunAgent)
        << error;
    EXPECT_EQ(overridden.standardViews, views);
  }
}

TEST(StandardViewsSettingsTest, BadLinesAreStartUpErrorsNamingTheirLine) {
  // Three elements at profile 1: OTS 35 to 38, OSC 39 and 40.
  const std::string head = "elements 3\nelementProfile 1\n";
  struct Case {
    std::string lines;
    std::string fault;  // after "FILE:"
  };
  const Case cases[] = {
      {"standardViews if,bogus\n", "3: bad view 'bogus'"},
      {"standardViews if,if\n", "3: view 'if' given twice"},
      {"standardViews all,if\n", "3: view 'if' given twice"},
      {"standardViews alarm,all,alarm\n", "3: view 'alarm' given twice"},
      {"standardViews none,alarm\n", "3: bad view 'none'"},
      {"standardViews\n", "3: missing LIST"},
      {"trafficLoad 101\n", "3: bad traffic load '101' (0 to 100)"},
      {"link 1:35\n", "3: missing E1:P1 E2:P2"},
      {"link 1:35 2\n", "3: bad link end '2'"},
      {"link 0:35 2:35\n", "3: bad link end '0:35'"},
      {"link 1:35 2:36 loss 100.01\n", "3: bad loss '100.01'"},
      {"link 1:35 2:36 loss 1.234\n", "3: bad loss '1.234'"},
      {"link 1:35 2:36 gain 3\n", "3: expected 'loss DB'"},
      {"topology star\n", "3: bad topology 'star'"},
      {"topology chain loss\n", "3: expected 'loss DB'"},
      {"link 1:35 4:35\n", "3: unknown element 4 (this process has elements 1 to 3)"},
      {"link 1:35 2:39\n", "3: ports of another kind: 1:35 is OTS, 2:39 is OSC"},
      {"link 1:1 2:35\n", "3: port 1:1 is OCh in profile 1"},
      {"link 1:35 2:41\n", "3: port 2:41 is not a port in profile 1"},
      {"link 1:37 2:37\nlink 3:37 1:37\n", "4: port 1:37 is linked twice"},
      {"link 1:37 1:37\n", "3: port 1:37 is linked to itself"},
      {"topology chain\nlink 3:38 1:35\n", "4: port 1:35 is already linked by the topology"},
      {"link 2:36 3:38\ntopology chain\n", "3: port 2:36 is already linked by the topology"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Settings settings;
    std::string error, path;
    EXPECT_EQ(loadText(head + c.lines, {}, &settings, &error, &path), kBadSettings);
    // Searching backwards from position 0 can match only at the start, so the error must begin
    // with FILE:LINE and the fault; more text may follow.
    EXPECT_EQ(error.rfind(path + ":" + c.fault, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(StandardViewsSettingsTest, LinksNameTheNumbersOfThisProcessAndItsStartProfile) {
  Settings settings;
  std::string error, path;
  // Element numbers 101 and 102; at profile 2 the OTS are 89 to 98.
  EXPECT_EQ(loadText("elements 2\nelementBase 100\nelementProfile 2\nlink 101:89 102:89\n", {},
                     &settings, &error, &path),
            kRunAgent)
      << error;
  Settings other;
  // Links name elements by number, not by position: with a base of 100 the two elements are 101
  // and 102, so 1:35 names an unknown element.
  EXPECT_EQ(loadText("elements 2\nelementBase 100\nlink 1:35 2:35\n", {}, &other, &error, &path),
            kBadSettings);
  EXPECT_NE(error.find(":3: unknown element 1 (this process has elements 101 to 102)"),
            std::string::npos)
      << error;
  // Profile 0: the ports are those of profile 1.
  Settings fresh;
  EXPECT_EQ(loadText("elements 2\nlink 1:35 2:35\n", {}, &fresh, &error, &path), kRunAgent)
      << error;
}

}  // namespace
}  // namespace otnsim
