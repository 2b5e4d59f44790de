// The control settings: `control ADDR:PORT`, `controlToken TEXT` and
// --control, and the token that a non-loopback address requires.
#include "agent/settings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent/command_line.h"

namespace otnsim {
namespace {

// Checks what control address, port and token rules come out of a configuration file and the
// command line together. load() writes the text to a temporary file named after the process id, so
// test processes running side by side do not share it, puts the program name and --config in front
// of the extra arguments and returns the result of loadSettings(). The table then runs each pair
// with fresh settings and compares either the error message or the address and port.
int load(const std::string& config, std::vector<std::string> args, Settings* settings,
         std::string* error) {
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_control.conf";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value, so
  // the null file needs its own return before the write.
  if (file == nullptr) return kBadSettings;
  std::fwrite(config.data(), 1, config.size(), file);
  std::fclose(file);
  args.insert(args.begin(), {"otnsim", "--config", path});
  std::vector<const char*> argv;
  // The pointers refer to the strings in args, so args must not change after this loop; that is
  // why the insert comes first.
  for (const std::string& a : args) argv.push_back(a.c_str());
  return loadSettings(static_cast<int>(argv.size()), argv.data(), settings, error);
}

TEST(ControlSettingsTest, AddressPortAndToken) {
  const std::string token = "t0ken-that-is-never-shown";
  struct Case {
    std::string config;
    std::vector<std::string> args;
    bool accepted;
    const char* fault;  // a piece of the message
    const char* address;
    uint16_t port;
  };
  // The command line wins over the file. Loopback addresses need no token, and a token in the file
  // also serves an address given by --control, so the rule has to be applied after both are read.
  const Case cases[] = {
      {"", {}, true, "", "0.0.0.0", 0},
      {"control 127.0.0.1:8161\n", {}, true, "", "127.0.0.1", 8161},
      {"", {"--control", "127.0.0.9:9000"}, true, "", "127.0.0.9", 9000},
      {"control 127.0.0.1:8161\n", {"--control=127.0.0.2:8162"}, true, "", "127.0.0.2", 8162},
      {"control 10.1.2.3:8161\n", {}, false, ":1: a control address outside 127.0.0.0/8", "", 0},
      {"", {"--control", "0.0.0.0:8161"}, false, "--control: a control address outside", "", 0},
      {"control 10.1.2.3:8161\ncontrolToken " + token + "\n", {}, true, "", "10.1.2.3", 8161},
      {"controlToken " + token + "\n", {"--control", "0.0.0.0:81"}, true, "", "0.0.0.0", 81},
      {"control 127.0.0.1\n", {}, false, "bad control address", "", 0},
      {"control 127.0.0.1:0\n", {}, false, "bad control address", "", 0},
      {"control 127.0.0.1:65536\n", {}, false, "bad control address", "", 0},
      {"control localhost:80\n", {}, false, "bad control address", "", 0},
      {"", {"--control", "127.0.0.1:x"}, false, "--control: bad address", "", 0},
      {"", {"--control", "[::1]:8161"}, true, "", "::1", 8161},
      {"control [::1]:8161\n", {}, true, "", "::1", 8161},
      {"control [2001:db8::1]:8161\n", {}, false, ":1: a control address outside", "", 0},
      {"control [2001:db8::1]:8161\ncontrolToken " + token + "\n",
       {},
       true,
       "",
       "2001:db8::1",
       8161},
      {"control [::]:81\n", {}, false, "a control address outside", "", 0},
      {"control ::1:8161\n", {}, false, "bad control address", "", 0},
      {"controlToken \"a b\"\n", {}, false, "visible ASCII", "", 0},
      {"controlToken \"\"\n", {}, false, "1 to 255 bytes", "", 0},
      {"controlToken " + std::string(256, 'x') + "\n", {}, false, "1 to 255 bytes", "", 0},
      {"controlToken a b\n", {}, false, "extra word", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " " + (c.args.empty() ? "" : c.args[0]));
    Settings settings;
    std::string error;
    const int result = load(c.config, c.args, &settings, &error);
    EXPECT_EQ(result == kRunAgent, c.accepted) << error;
    EXPECT_EQ(error.find(token), std::string::npos) << "the token is never shown";
    if (!c.accepted) {
      EXPECT_NE(error.find(c.fault), std::string::npos) << error;
      // After a refusal the settings are not looked at, so the address and port in those rows are
      // only fillers.
      continue;
    }
    // A colon marks an IPv6 address, since the ports are kept in their own column.
    if (std::string(c.address).find(':') != std::string::npos) {
      in6_addr v6 = {};
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6), 1);
      EXPECT_EQ(settings.controlAddress, IpAddress::fromV6(v6));
    } else {
      EXPECT_EQ(settings.controlAddress, inet_addr(c.address));
    }
    // The port is compared as a plain number, in host byte order, unlike the value inet_addr()
    // returns.
    EXPECT_EQ(settings.controlPort, c.port);
  }
}

}  // namespace
}  // namespace otnsim
