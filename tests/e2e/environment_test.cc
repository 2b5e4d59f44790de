// The test's environment wins over the caller's: a developer's own net-snmp
// variables (MIBS, MIBDIRS, SNMPCONFPATH, ...) change nothing a test sees.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

// Sets a variable of this process for the life of the object, then puts
// back what was there (or nothing).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Every entry of `name` in the environment `env` printed, in order.
std::vector<std::string> entriesOf(const std::string& env, const std::string& name) {
  std::vector<std::string> found;
  std::istringstream lines(env);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(name + "=", 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(EnvironmentTest, ChildGetsTheTestsEntriesInPlaceOfInheritedOnes) {
  ScopedVariable mibs("MIBS", "+NOSUCH-MIB");
  ScopedVariable mibDirs("MIBDIRS", "/nonexistent");
  TempDir scratch;
  CommandResult env =
      runCommand({"/usr/bin/env"}, scratch, std::chrono::seconds(10), {"MIBS=", "MIBDIRS"});
  ASSERT_EQ(env.exitCode, 0) << env.err;
  EXPECT_EQ(entriesOf(env.out, "MIBS"), std::vector<std::string>{"MIBS="});
  EXPECT_TRUE(entriesOf(env.out, "MIBDIRS").empty()) << env.out;
}

class DevelopersSetupTest : public AgentTest {};

TEST_F(DevelopersSetupTest, ClientsPrintTheSameUnderAForeignNetSnmpSetup) {
  // A configuration that would make the clients print values only, and
  // variables that name modules and directories that do not exist.
  TempDir foreign;
  foreign.write("snmp.conf", "printValueOnly yes\nquickPrinting yes\nmibs +NOSUCH-MIB\n");
  ScopedVariable confPath("SNMPCONFPATH", foreign.path());
  ScopedVariable mibs("MIBS", "+NOSUCH-MIB");
  ScopedVariable mibDirs("MIBDIRS", "/nonexistent");
  ScopedVariable prefix("PREFIX", "/usr/local");
  ASSERT_NO_FATAL_FAILURE(startAgent());

  ToolResult got = snmp().get(kMarlin, {kSysName});
  EXPECT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(got.err.find("NOSUCH-MIB"), std::string::npos) << got.err;
  ASSERT_EQ(got.bindings.size(), 1u) << got.out;
  EXPECT_EQ(got.bindings[0].oid, kSysName);
  EXPECT_EQ(got.bindings[0].type, "Hex-STRING");
  EXPECT_FALSE(got.bindings[0].bytes.empty());
}

// A client that is not installed fails the test naming the package that
// brings it, and runs nothing.
TEST(EnvironmentTest, AMissingClientFailsNamingItsPackage) {
  TempDir scratch;
  const NetSnmp clients("127.0.0.1", 9, scratch);
  ToolResult result;
  EXPECT_NONFATAL_FAILURE(
      result = clients.run("snmp-no-such-client", "public", {"1.3.6.1"}),
      "/usr/bin/snmp-no-such-client not found: install the Debian package snmp");
  EXPECT_EQ(result.exitCode, 127);
}

}  // namespace
}  // namespace otnsim::e2e
