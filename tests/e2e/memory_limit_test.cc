// The agent under a memory limit too small for any private copy: a Set
// whose commit needs one is refused, resourceUnavailable in SNMPv2c and
// genErr in SNMPv1, and changes nothing; Sets that need no copy, and every
// read, go on.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

constexpr int32_t kGenErr = 5;
constexpr int32_t kResourceUnavailable = 13;
constexpr char kPortName35[] = "1.3.6.1.4.1.7431.1.2.1.2.1.10.35";

class MemoryLimitTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    // Below the few hundred bytes of one copied text or port record.
    ASSERT_NO_FATAL_FAILURE(startAgent("elementProfile 1\n", {"--memory-limit", "100"}));
  }

  std::optional<Message> set(int32_t version, const std::vector<Binding>& bindings) {
    Message message;
    message.version = version;
    message.community = kMarlin;
    message.type = 0xA3;
    message.bindings = bindings;
    return request(message);
  }

  std::string readText(const std::string& oid) {
    const std::optional<Message> answer = get(kFullView, {oid});
    EXPECT_TRUE(answer.has_value());
    if (!answer || answer->bindings.size() != 1) return "(no answer)";
    EXPECT_EQ(answer->errorStatus, 0);
    return answer->bindings[0].text;
  }
};

TEST_F(MemoryLimitTest, ASetNeedingACopyIsRefusedWhileGetsGoOn) {
  const std::string sysName = readText(kSysName);
  struct Case {
    const char* what;
    int32_t version;
    std::vector<Binding> bindings;
    int32_t status;
    int32_t index;
  };
  const Case cases[] = {
      {"v2c sysName", 1, {stringBinding(kSysName, "renamed")}, kResourceUnavailable, 1},
      {"v1 sysName", 0, {stringBinding(kSysName, "renamed")}, kGenErr, 1},
      {"v2c, the selector first",
       1,
       {stringBinding(kProfileSelector, "ab"), stringBinding(kPortName35, "east")},
       kResourceUnavailable,
       2},
      {"v1, enableAuthenTraps first",
       0,
       {integerBinding(kEnableAuthenTraps, 2), stringBinding(kSysName, "renamed")},
       kGenErr,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Message> answer = set(c.version, c.bindings);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->errorStatus, c.status);
    EXPECT_EQ(answer->errorIndex, c.index);
  }
  // Nothing changed: not the texts, not the selector, not the switch.
  EXPECT_EQ(hexBytes(readText(kSysName)), hexBytes(sysName));
  EXPECT_EQ(readText(kProfileSelector), "\x01");
  std::optional<Message> traps = get(kFullView, {kEnableAuthenTraps});
  ASSERT_TRUE(traps.has_value());
  ASSERT_EQ(traps->bindings.size(), 1u);
  EXPECT_EQ(traps->bindings[0].number, 1);

  // What needs no copy is written, and the tables answer from the shared
  // records.
  for (const int32_t version : {0, 1}) {
    SCOPED_TRACE(version);
    const std::optional<Message> answer = set(
        version, {stringBinding(kProfileSelector, "ab"), integerBinding(kEnableAuthenTraps, 2)});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->errorStatus, 0);
  }
  EXPECT_EQ(readText(kProfileSelector), "\x02");
  EXPECT_FALSE(readText(kPortName35).empty());
  const std::optional<Message> refused = set(1, {stringBinding(kPortName35, "east")});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->errorStatus, kResourceUnavailable);
  EXPECT_NE(readText(kPortName35), "east");
  // The console may take a moment to write the report.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (agentStderr().find("otnsim: over memoryLimit (100 bytes)") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(agentStderr().find("otnsim: over memoryLimit (100 bytes)"), std::string::npos)
      << agentStderr();
}

}  // namespace
}  // namespace otnsim::e2e
