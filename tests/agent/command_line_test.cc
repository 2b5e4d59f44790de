/*
 * Runs loadSettings on made-up command lines and temporary configuration files, and checks the
 * action it returns, the settings it fills in and the error text. A small helper writes each file
 * and another builds the argument array, so a test case is just a list of words. The tests cover
 * which source wins when the file and the options disagree, which action or error a command line
 * gives, and which setting a refusal blames.
 */
#include "agent/command_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace otnsim {
namespace {

std::string writeTempFile(const std::string& name, const std::string& text) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's files.
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  // EXPECT_NE records the failure but does not stop the function, so this return keeps fwrite and
  // fclose away from a null pointer.
  if (file == nullptr) return path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

int load(std::vector<std::string> args, Settings* settings, std::string* error) {
  // The program name goes in before the pointers are collected, because inserting moves the
  // strings and would leave earlier c_str pointers dangling. The pointers then stay valid until
  // args is destroyed on return.
  args.insert(args.begin(), "otnsim");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return loadSettings(static_cast<int>(argv.size()), argv.data(), settings, error);
}

TEST(CommandLineTest, OptionsOverrideTheFileWhereverTheyStand) {
  const std::string path = writeTempFile(
      "cli_override.conf", "port 2000\ntrapPort 2001\naddress 127.0.0.2\nuptimeOffset 5\n");
  Settings settings;
  std::string error;
  // --port stands before --config and the rest after it, and both the "--name value" and
  // "--name=value" forms occur. A loader that applied file and options strictly from left to right
  // would end with port 2000 instead of 3000.
  ASSERT_EQ(load({"--port", "3000", "--config", path, "--trap-port=3001", "--uptime-offset", "7",
                  "--address=127.0.0.3"},
                 &settings, &error),
            kRunAgent)
      << error;
  EXPECT_EQ(settings.port, 3000);
  EXPECT_EQ(settings.trapPort, 3001);
  EXPECT_EQ(settings.address, inet_addr("127.0.0.3"));
  EXPECT_EQ(settings.uptimeOffset, 7u);
  EXPECT_EQ(settings.spread, ThreadSpread::kElements);
  ASSERT_EQ(load({"--spread=senders", "--config", path}, &settings, &error), kRunAgent) << error;
  EXPECT_EQ(settings.spread, ThreadSpread::kSenders);

  Settings fileOnly;
  ASSERT_EQ(load({"--config", path}, &fileOnly, &error), kRunAgent) << error;
  EXPECT_EQ(fileOnly.port, 2000);
  EXPECT_EQ(fileOnly.address, inet_addr("127.0.0.2"));
}

// --compliance overrides the file; --v1-exceptions and --bulk-overflow
// override both, wherever they stand.
TEST(CommandLineTest, ComplianceOptionsOverrideTheFileAndEachOther) {
  const std::string path = writeTempFile("cli_compliance.conf", "compliance standard\n");
  struct Case {
    std::vector<std::string> args;
    uint8_t v1Exceptions;
    uint8_t bulkOverflow;
  };
  // The general option acts first and the single-mode options after it, whatever their order. In
  // the last case --compliance=designed comes last, yet trim and rfc3584 stay. In the third,
  // --v1-exceptions stands before --config and still wins, while the file's "standard" supplies
  // trim for the other mode.
  const Case cases[] = {
      {{"--config", path}, kV1ExceptionsRfc3584, kBulkOverflowTrim},
      {{"--config", path, "--compliance", "designed"}, kV1ExceptionsDesigned, kBulkOverflowTooBig},
      {{"--v1-exceptions=designed", "--config", path}, kV1ExceptionsDesigned, kBulkOverflowTrim},
      {{"--bulk-overflow", "tooBig", "--compliance", "standard"},
       kV1ExceptionsRfc3584,
       kBulkOverflowTooBig},
      {{"--bulk-overflow", "trim", "--v1-exceptions", "rfc3584", "--compliance=designed"},
       kV1ExceptionsRfc3584,
       kBulkOverflowTrim},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Settings settings;
    std::string error;
    ASSERT_EQ(load(c.args, &settings, &error), kRunAgent) << error;
    EXPECT_EQ(settings.start.compliance.v1Exceptions, c.v1Exceptions);
    EXPECT_EQ(settings.start.compliance.bulkOverflow, c.bulkOverflow);
  }
}

TEST(CommandLineTest, ActionsAndErrors) {
  // The unknown directive is on the second line, which is why the expected message has ":2:" after
  // the path.
  const std::string bad = writeTempFile("cli_bad.conf", "port 1\nbogus\n");
  const std::string missing = testing::TempDir() + "cli_no_such_file.conf";
  struct Case {
    std::vector<std::string> args;
    int action;
    // A part of the message that must occur somewhere in it; not looked at unless the action is
    // kBadSettings.
    std::string fault;
  };
  // "127.1" is a short form that inet_addr accepts, but here an IPv4 address needs all four parts.
  // Passing the temporary directory as the file gives "cannot read" and not "cannot open", since
  // on Linux a directory can be opened for reading and only the read fails.
  const Case cases[] = {
      {{}, kRunAgent, ""},
      {{"--help"}, kShowHelp, ""},
      {{"--port", "1", "--version"}, kShowVersion, ""},
      {{"--bogus"}, kBadSettings, "unknown option '--bogus'"},
      {{"-p", "1"}, kBadSettings, "unknown option '-p'"},
      {{"extra"}, kBadSettings, "unexpected argument 'extra'"},
      {{"--port"}, kBadSettings, "--port: missing value"},
      {{"--port", "0"}, kBadSettings, "--port: bad port number"},
      {{"--trap-port=70000"}, kBadSettings, "--trap-port: bad port number"},
      {{"--address", "127.1"}, kBadSettings, "--address: bad address"},
      {{"--uptime-offset", "-1"}, kBadSettings, "--uptime-offset: bad tick count"},
      {{"--time-rate", "20000"}, kBadSettings, "--time-rate: bad time rate '20000' (0.01 to"},
      {{"--time-rate=0.5"}, kRunAgent, ""},
      {{"--config", bad}, kBadSettings, bad + ":2: unknown directive"},
      {{"--config", missing}, kBadSettings, missing + ": cannot open"},
      {{"--config", testing::TempDir()}, kBadSettings, ": cannot read"},
      {{"--compliance", "full"},
       kBadSettings,
       "--compliance: bad value 'full' (designed or standard)"},
      {{"--v1-exceptions"}, kBadSettings, "--v1-exceptions: missing value"},
      {{"--v1-exceptions", "yes"},
       kBadSettings,
       "--v1-exceptions: bad value 'yes' (designed or rfc3584)"},
      {{"--bulk-overflow=cut"}, kBadSettings, "--bulk-overflow: bad value 'cut' (tooBig or trim)"},
      {{"--spread", "sender"}, kBadSettings, "--spread: bad spread 'sender' (elements or senders)"},
      {{"--spread"}, kBadSettings, "--spread: missing value"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Settings settings;
    std::string error;
    EXPECT_EQ(load(c.args, &settings, &error), c.action);
    if (c.action == kBadSettings) {
      EXPECT_NE(error.find(c.fault), std::string::npos) << error;
      // The message must stay on a single line, even when it quotes a path or an argument.
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

// Each refusal names the setting at fault (the option when it is the
// option's value that cannot be served) and what is accepted.
TEST(CommandLineTest, RefusalsNameTheSettingAtFaultAndWhatIsAccepted) {
  const std::string four = writeTempFile("cli_four.conf", "elements 4\n");
  const std::string many = writeTempFile("cli_many.conf", "elements 300\n");
  const std::string fileAddress =
      writeTempFile("cli_file_address.conf", "address 0.0.0.0\nelements 4\n");
  // With addressing by port the elements share one address and differ in port, so the limits on
  // address ranges give way to a limit on port numbers.
  const std::string byPort =
      writeTempFile("cli_by_port.conf", "elements 1000\nelementAddressing port\n");
  // Keywords in mixed case, all of which must be accepted.
  const std::string words = writeTempFile("cli_words.conf",
                                          "elements 3\naddress 127.0.0.1\nclock ALL Freeze\n"
                                          "fault All MUTE\nelementAddressing PORT\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;  // "": accepted
  };
  const std::string leaves =
      "300 elements from 127.255.255.1 leave the loopback network 127.0.0.0/8 after "
      "127.255.255.255 (at most 255 elements from there)";
  // With both options given, the count is blamed; with the count from the file, --address is. An
  // IPv6 run must stay in its /64: from ...:ff00 the last group has 256 values left, so 256
  // elements fit and 300 do not. By port, 1000 elements from 65000 would end at 65999, past 65535.
  // "::1:5" is a plain IPv6 address, not ::1 with a port, which is why --control wants brackets
  // around the address.
  const Case cases[] = {
      {{"--config="}, "--config: empty file name (expected the path of a configuration file)"},
      {{"--config", ""}, "--config: empty file name (expected the path of a configuration file)"},
      {{"--config", four, "--address", "0.0.0.0"},
       "--address: address mode needs a specific address for element 1, not 0.0.0.0"},
      {{"--config", fileAddress},
       fileAddress + ":2: address mode needs a specific address for "
                     "element 1, not 0.0.0.0"},
      {{"--config", four, "--address", "127.0.0.1"}, ""},
      {{"--elements", "300", "--address", "127.255.255.1"}, "--elements: " + leaves},
      {{"--config", many, "--address", "127.255.255.1"}, "--address: " + leaves},
      {{"--elements", "255", "--address", "127.255.255.1"}, ""},
      {{"--elements", "300", "--address", "10.0.0.1"}, ""},
      {{"--address", "::1"}, ""},
      {{"--address", "::1", "--control", "[::1]:8161"}, ""},
      {{"--address", "::1:5"}, ""},
      {{"--address", "[::1]"},
       "--address: bad address '[::1]' (expected A.B.C.D or an IPv6 address)"},
      {{"--control", "::1:8161"},
       "--control: bad address '::1:8161' (expected A.B.C.D:PORT or [IPV6]:PORT)"},
      {{"--elements", "300", "--address", "2001:db8::ffff:ffff:ffff:ff00"},
       "--elements: 300 elements from 2001:db8::ffff:ffff:ffff:ff00 run past the end of its /64"},
      {{"--elements", "256", "--address", "2001:db8::ffff:ffff:ffff:ff00"}, ""},
      {{"--elements", "4", "--address", "::"},
       "--elements: address mode needs a specific address for element 1, not ::"},
      {{"--elements", "4", "--address", "::1"},
       "--elements: 4 elements from ::1 leave the loopback address (at most 1 element from there)"},
      {{"--elements", "4", "--address", "::1", "--config", byPort}, ""},
      {{"--config", byPort, "--port", "65000"},
       "--port: 1000 elements from port 65000 run past port 65535"},
      {{"--config", words}, ""},
      {{"--element-base", "HOSTNAME-ordinal", "--elements", "0"},
       "--elements: bad element count '0' (1 to 16777216)"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Settings settings;
    std::string error;
    EXPECT_EQ(load(c.args, &settings, &error), c.error.empty() ? kRunAgent : kBadSettings);
    // Compares the whole message, where ActionsAndErrors looks for a part of it, so any change of
    // wording has to be made here too. An accepted command line must leave the error empty.
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace otnsim
