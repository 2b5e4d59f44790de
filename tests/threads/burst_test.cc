// Four workers under a burst from many senders at once: every datagram is
// counted exactly once, every request answered once, and snmpSetSerialNo
// (TestAndIncr) ends at exactly the number of Sets that were told they
// succeeded, which holds only if each Set is atomic with respect to every
// other request of its element.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "loopback.h"

namespace otnsim::threaded {
namespace {

constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";
constexpr char kSetSerialNo[] = "1.3.6.1.6.3.1.1.6.1.0";
constexpr uint32_t kGet = 0xA0, kSet = 0xA3;

constexpr int32_t kSenders = 32;
constexpr int32_t kGetsPerSender = 48;
constexpr int32_t kBadEvery = 4;  // one unknown-community request after every fourth Get
constexpr int32_t kRoundsPerSender = 16;

struct Shape {
  const char* name;
  int32_t elements;
};

// Names the case in test names and traces.
void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}

// Sender s talks to element s mod elements. Its requests carry ids
// (s + 1) * 10000 + i.
class BurstTest : public ::testing::TestWithParam<Shape> {
 protected:
  int32_t elements() const { return GetParam().elements; }

  void SetUp() override {
    ASSERT_TRUE(listener_.open());
    const std::string config =
        "community read public\n"
        "community write private\n"
        "community trap public from 127.0.0.1\n"
        "trapPort " +
        std::to_string(listener_.port()) +
        "\n"
        "notificationLimit 0\n"
        "processNotificationLimit 0\n"
        "elements " +
        std::to_string(elements()) + "\n";
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
      Endpoint probe;
      ASSERT_TRUE(probe.open(elements() > 1 ? "0.0.0.0" : "127.0.0.1"));
      port_ = probe.port();
      first_ = ipv4(elements() > 1 ? "127.78.0.1" : "127.0.0.1");
      probe = Endpoint();
      if (agent_.start(
              config,
              {"--threads", "4", "--address", ipv4Text(first_), "--port", std::to_string(port_)},
              &why)) {
        break;
      }
    }
    ASSERT_TRUE(agent_.running()) << why;
  }

  Target elementTarget(int32_t element) const {
    return {htonl(ntohl(first_) + static_cast<uint32_t>(element)), port_};
  }

  // Every sender runs rounds of Get snmpSetSerialNo, then Set it to what
  // it read, all senders at once. Adds the Sets that succeeded, per
  // element, to *successes.
  void raceSerialNumbers(std::vector<int64_t>* successes) {
    struct Racer {
      Endpoint socket;
      Target target;
      int32_t round = 0;
      int32_t id = 0;
      bool setting = false;
    };
    std::vector<Racer> racers(kSenders);
    for (int32_t s = 0; s < kSenders; ++s) {
      Racer& racer = racers[static_cast<size_t>(s)];
      ASSERT_TRUE(racer.socket.open());
      racer.target = elementTarget(s % elements());
      racer.id = (s + 1) * 10000 + 5000;
      ASSERT_TRUE(racer.socket.sendTo(racer.target.address, racer.target.port,
                                      request("public", kGet, racer.id, {kSetSerialNo})));
    }
    int32_t running = kSenders;
    auto lastProgress = std::chrono::steady_clock::now();
    while (running > 0) {
      std::vector<pollfd> watched;
      for (const Racer& racer : racers) watched.push_back({racer.socket.fd(), POLLIN, 0});
      ASSERT_GE(poll(watched.data(), watched.size(), 100), 0);
      for (int32_t s = 0; s < kSenders; ++s) {
        Racer& racer = racers[static_cast<size_t>(s)];
        while (std::optional<Bytes> datagram = racer.socket.receive()) {
          lastProgress = std::chrono::steady_clock::now();
          std::optional<e2e::Message> answer = e2e::decode(*datagram);
          ASSERT_TRUE(answer.has_value()) << e2e::hexBytes(*datagram);
          ASSERT_EQ(answer->requestId, racer.id);
          ASSERT_EQ(answer->bindings.size(), 1u);
          ++racer.id;
          if (!racer.setting) {
            e2e::Message set;
            set.community = "private";
            set.type = kSet;
            set.requestId = racer.id;
            set.bindings = {e2e::integerBinding(kSetSerialNo,
                                                static_cast<int32_t>(answer->bindings[0].number))};
            racer.setting = true;
            ASSERT_TRUE(
                racer.socket.sendTo(racer.target.address, racer.target.port, e2e::encode(set)));
            continue;
          }
          // noError, or inconsistentValue when another sender's Set came
          // between this sender's Get and Set.
          ASSERT_TRUE(answer->errorStatus == 0 || answer->errorStatus == 12) << answer->errorStatus;
          if (answer->errorStatus == 0) ++(*successes)[static_cast<size_t>(s % elements())];
          racer.setting = false;
          if (++racer.round == kRoundsPerSender) {
            --running;
            continue;
          }
          ASSERT_TRUE(racer.socket.sendTo(racer.target.address, racer.target.port,
                                          request("public", kGet, racer.id, {kSetSerialNo})));
        }
      }
      ASSERT_LT(std::chrono::steady_clock::now() - lastProgress, kPatience) << "a racer stalled";
    }
  }

  Endpoint listener_;
  AgentRun agent_;
  uint32_t first_ = 0;
  uint16_t port_ = 0;
};

TEST_P(BurstTest, ManySendersLoseNoCounterIncrementAndNoSet) {
  // A burst of Gets from every sender at once, with unknown communities
  // among them.
  std::vector<Target> targets;
  std::vector<std::vector<Request>> streams(kSenders);
  std::vector<int64_t> datagrams(static_cast<size_t>(elements()), 0);
  std::vector<int64_t> bad(static_cast<size_t>(elements()), 0);
  for (int32_t s = 0; s < kSenders; ++s) {
    const size_t element = static_cast<size_t>(s % elements());
    targets.push_back(elementTarget(s % elements()));
    std::vector<Request>& stream = streams[static_cast<size_t>(s)];
    for (int32_t i = 0; i < kGetsPerSender; ++i) {
      stream.push_back({request("public", kGet, (s + 1) * 10000 + i, {kSysName})});
      if (i % kBadEvery == 0) {
        stream.push_back({request("nobody", kGet, (s + 1) * 10000 + 4000 + i, {kSysName}), false});
        ++bad[element];
      }
    }
    datagrams[element] += static_cast<int64_t>(stream.size());
  }
  std::vector<StreamResult> results;
  std::vector<std::pair<sockaddr_in, Bytes>> notifications;
  ASSERT_TRUE(playStreams(targets, streams, 8, &results, &listener_, &notifications));
  for (int32_t s = 0; s < kSenders; ++s) {
    SCOPED_TRACE("sender " + std::to_string(s));
    std::set<int32_t> ids;
    for (const Bytes& response : results[static_cast<size_t>(s)].responses) {
      std::optional<e2e::Message> answer = e2e::decode(response);
      ASSERT_TRUE(answer.has_value());
      EXPECT_TRUE(ids.insert(answer->requestId).second) << "answered twice";
    }
    EXPECT_EQ(static_cast<int32_t>(ids.size()), kGetsPerSender);
  }

  std::vector<int64_t> successes(static_cast<size_t>(elements()), 0);
  ASSERT_NO_FATAL_FAILURE(raceSerialNumbers(&successes));

  Endpoint reader;
  ASSERT_TRUE(reader.open());
  for (int32_t k = 0; k < elements(); ++k) {
    SCOPED_TRACE("element " + std::to_string(k + 1));
    const size_t element = static_cast<size_t>(k);
    std::vector<std::string> names = kCounterNames;
    names.push_back(kSetSerialNo);
    const Target target = elementTarget(k);
    std::vector<StreamResult> read;
    ASSERT_TRUE(playStreams({target}, {{{request("public", kGet, 777, names)}}}, 1, &read, nullptr,
                            nullptr));
    ASSERT_EQ(read[0].responses.size(), 1u);
    const std::optional<std::vector<int64_t>> values = bindingNumbers(read[0].responses[0]);
    ASSERT_TRUE(values.has_value());
    const int32_t senders = kSenders / elements();
    // The burst, every Get and Set of the race, and this read.
    EXPECT_EQ((*values)[0], datagrams[element] + senders * kRoundsPerSender * 2 + 1)
        << "snmpInPkts";
    EXPECT_EQ((*values)[2], bad[element]) << "snmpInBadCommunityNames";
    EXPECT_EQ((*values)[7], successes[element]) << "snmpSetSerialNo against successful Sets";
    EXPECT_GT(successes[element], 0);
  }
  drainInto(listener_, &notifications);
  int64_t failures = 0;
  for (int64_t count : bad) failures += count;
  // The start-up coldStarts and one authenticationFailure per unknown community.
  EXPECT_EQ(static_cast<int64_t>(notifications.size()), elements() + failures);
  EXPECT_TRUE(agent_.running());
  EXPECT_EQ(agent_.err().find("Sanitizer"), std::string::npos) << agent_.err();
}

INSTANTIATE_TEST_SUITE_P(Loops, BurstTest,
                         ::testing::Values(Shape{"SingleElement", 1}, Shape{"FourElements", 4}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace otnsim::threaded
