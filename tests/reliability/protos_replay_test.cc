// Replays the PROTOS c06-snmpv1 request suites (OUSPG, 2002) against the real
// agent: every case as one datagram, then a GetRequest probe with a fresh
// request-id that must be answered. A probe left unanswered, a crash or a
// sanitizer report fails the test and names the case.
//
// The suites are test data kept outside the repository, in
// ../shared/protos beside it; without them the test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "reliability/agent_process.h"

namespace otnsim::reliability {
namespace {

namespace fs = std::filesystem;

struct Suite {
  const char* name;
  int32_t cases;
};

constexpr Suite kSuites[] = {
    {"c06-snmpv1-req-enc-r1", 18915},
    {"c06-snmpv1-req-app-r1", 10601},
};

Bytes readCase(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch directory that is removed with everything in it.
struct ScratchDirectory {
  fs::path path;
  ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "otnsim-protos-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

void PrintTo(const Suite& suite, std::ostream* out) {
  *out << suite.name;
}

class ProtosReplay : public testing::TestWithParam<Suite> {};

TEST_P(ProtosReplay, EveryCaseLeavesTheAgentAnswering) {
  const Suite& suite = GetParam();
  const fs::path archive = fs::path(OTNSIM_PROTOS_DIR) / (std::string(suite.name) + ".tar.xz");
  if (!fs::exists(archive)) {
    GTEST_SKIP() << "PROTOS data not found (" << archive.string()
                 << "); place the suites in ../shared/protos beside the repository to run it";
  }

  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty());
  ASSERT_EQ(runCommand({"tar", "-xJf", archive.string(), "-C", scratch.path.string(), "testcases"}),
            0);
  std::vector<fs::path> cases;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path / "testcases")) {
    cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());
  ASSERT_EQ(static_cast<int32_t>(cases.size()), suite.cases);

  std::string error;
  std::unique_ptr<AgentProcess> agent = AgentProcess::start({.binary = OTNSIM_AGENT}, &error);
  ASSERT_NE(agent, nullptr) << error;
  AgentClient client(agent->port());

  // The suite's own zero case asks for sysName.0 with community public; the
  // probe is the same request with an id no case carries.
  WireMessage probe;
  probe.version = 0;
  probe.community = "public";
  probe.bindings.push_back(nullBinding(parseOidText("1.3.6.1.2.1.1.5.0")));

  uint64_t oversized = 0;
  for (const fs::path& path : cases) {
    const std::string caseName = std::string(suite.name) + " case " + path.filename().string();
    const Bytes bytes = readCase(path);
    ASSERT_TRUE(client.sendRaw(bytes)) << caseName << ": the harness could not send it";
    client.countSent(1);
    if (bytes.size() > 1500) ++oversized;

    WireMessage answer;
    const bool answered = client.exchange(probe, &answer, /*firstWaitMs=*/100, /*attempts=*/7);
    agent->trapSink().drain();
    if (!answered || !agent->sanitizerReport().empty()) {
      FAIL() << caseName << " (" << bytes.size()
             << " bytes: " << hexText(bytes.data(), std::min<size_t>(bytes.size(), 64))
             << "...): " << (agent->running() ? "agent alive" : "agent ended") << ", probe "
             << (answered ? "answered" : "unanswered") << "\n"
             << agent->sanitizerReport();
    }
    ASSERT_EQ(answer.pduType, wire::kResponse) << caseName;
    ASSERT_EQ(answer.errorStatus, 0) << caseName;
    ASSERT_EQ(answer.bindings.size(), 1u) << caseName;
    ASSERT_EQ(answer.bindings[0].tag, wire::kOctetString) << caseName;
  }

  // Every datagram reached the pipeline (one cut to 1500 bytes by the receive
  // call counts like any other, but a platform may report an oversized
  // datagram as a receive error instead, which counts nothing), and each one
  // had exactly one designed outcome: an answer or a drop counter.
  AgentOutcomes outcomes;
  ASSERT_TRUE(readOutcomes(&client, &outcomes));
  client.drainAnswers();
  const uint64_t sent = client.sent();
  EXPECT_TRUE(outcomes.inPkts == static_cast<uint32_t>(sent) ||
              outcomes.inPkts == static_cast<uint32_t>(sent - oversized))
      << "snmpInPkts " << outcomes.inPkts << ", sent " << sent << " (" << oversized
      << " oversized)";
  EXPECT_EQ(client.received() + outcomes.dropped(), outcomes.inPkts)
      << client.received() << " answered, " << outcomes.inASNParseErrs << " undecodable, "
      << outcomes.inBadVersions << " bad versions, " << outcomes.inBadCommunityNames
      << " bad communities, " << outcomes.silentDrops << " silent drops";
  std::printf(
      "%s: %zu cases (%llu over 1500 bytes), %llu datagrams, %llu answered, %u undecodable, "
      "%u bad versions, %u bad communities, %u silent drops\n",
      suite.name, cases.size(), static_cast<unsigned long long>(oversized),
      static_cast<unsigned long long>(sent), static_cast<unsigned long long>(client.received()),
      outcomes.inASNParseErrs, outcomes.inBadVersions, outcomes.inBadCommunityNames,
      outcomes.silentDrops);
  EXPECT_TRUE(agent->running());
  EXPECT_EQ(agent->sanitizerReport(), "");
}

INSTANTIATE_TEST_SUITE_P(RequestSuites, ProtosReplay, testing::ValuesIn(kSuites),
                         [](const testing::TestParamInfo<Suite>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace otnsim::reliability
