// The same request streams to an agent with one thread and to one with
// eight, in each of the three loops (address mode, port mode, the single
// element), from a socket per stream and from one socket for all (one
// sender, whose datagrams the eight threads share), and a network in port
// mode on ::1 over IPv6: every element must answer both alike, byte for
// byte, send the same notifications in the same order, and end with the
// same counters. Uptimes are the only values that differ; the offsets give
// them four content bytes, and they are zeroed before comparing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "loopback.h"

namespace otnsim::threaded {
namespace {

using e2e::Binding;
using e2e::Message;
namespace ber = e2e::ber;

constexpr char kSysDescr[] = "1.3.6.1.2.1.1.1.0";
constexpr char kSysObjectId[] = "1.3.6.1.2.1.1.2.0";
constexpr char kSysUpTime[] = "1.3.6.1.2.1.1.3.0";
constexpr char kSysContact[] = "1.3.6.1.2.1.1.4.0";
constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";
constexpr char kSysLocation[] = "1.3.6.1.2.1.1.6.0";
constexpr char kEnableAuthenTraps[] = "1.3.6.1.2.1.11.30.0";
constexpr char kSetSerialNo[] = "1.3.6.1.6.3.1.1.6.1.0";
constexpr char kProfileSelector[] = "1.3.6.1.4.1.6352.1.2.3.1.1.2.0";
constexpr char kPortInventory[] = "1.3.6.1.4.1.7431.1.2";
constexpr char kAllPorts[] = "1.3.6.1.4.1.7431.1.2.1.2";
constexpr char kRipInterfaces[] = "1.3.6.1.2.1.23.3.1";

constexpr uint32_t kGet = 0xA0, kGetNext = 0xA1, kSet = 0xA3, kGetBulk = 0xA5, kTrap = 0xA7;

// Port mode gives element k the port firstPort + k, so 16 elements take 16 ports in a row; address
// mode does the same with addresses.
constexpr int32_t kElements = 16;
// Each stream gets one request more than this, the counters' Get that makeStreams appends, so an
// element receives 161 datagrams.
constexpr int32_t kRequestsPerElement = 160;

// kPortIpv6 is port mode on ::1; byPort() holds for it as well as for kPort. kSingle runs one
// element instead of kElements.
enum class Loop { kAddress, kPort, kSingle, kPortIpv6 };

// One case of the parameterized test. The flags are independent of the loop: oneSender changes how
// playStreams opens its sockets, bySender only adds a line to the agent's configuration.
struct Shape {
  const char* name;
  Loop loop;
  bool oneSender = false;  // every stream from one socket, as one manager process sends
  bool bySender = false;   // the agent spreads by sender alone (spread senders)
};

// For a GetBulk the last two arguments are non-repeaters and max-repetitions, which SNMP puts in
// the fields where other requests carry error status and error index: 1, 8 asks for one step past
// the first name and up to eight past each other name.
Bytes encodeMessage(int32_t version, const std::string& community, uint32_t type, int32_t id,
                    std::vector<Binding> bindings, int32_t errorStatus = 0,
                    int32_t errorIndex = 0) {
  Message message;
  message.version = version;
  message.community = community;
  message.type = type;
  message.requestId = id;
  message.errorStatus = errorStatus;
  message.errorIndex = errorIndex;
  message.bindings = std::move(bindings);
  return e2e::encode(message);
}

std::vector<Binding> nulls(const std::vector<std::string>& names) {
  std::vector<Binding> bindings;
  for (const std::string& name : names) bindings.push_back(e2e::nullBinding(name));
  return bindings;
}

// Request i of element k's stream: one of every kind the agent meets, drawn
// from a generator seeded with k, so both agents get the same stream.
Request makeRequest(int32_t k, int32_t i, std::mt19937* draw) {
  // The id carries the stream: k = 2, i = 5 gives 300005, and playStreams gets 2 back as 300005 /
  // 100000 - 1 when one socket serves every stream. i must stay below 99999, which the closing
  // counters' Get uses.
  const int32_t id = (k + 1) * 100000 + i;
  // Each call takes one number from the generator. A case below draws at most once more, so the
  // order in which a compiler evaluates arguments cannot change the stream.
  auto pick = [&](uint32_t n) { return static_cast<int32_t>((*draw)() % n); };
  // Draws 0 to 26; default is reached by 26 alone. A new case needs a larger bound here, and it
  // changes every stream, since the same draws then pick other cases.
  switch (pick(27)) {
    case 0:
      return {encodeMessage(1, "public", kGet, id,
                            nulls({kSysName, kSysDescr, kSysContact, kSysLocation}))};
    case 1:
      return {encodeMessage(1, "public", kGet, id, nulls({kSysUpTime}))};
    // sysUpTime twice in one message: maskUptime has to find both values, not just the first.
    case 2:
      return {encodeMessage(1, "public", kGet, id, nulls({kSysUpTime, kSysName, kSysUpTime}))};
    case 3:
      return {encodeMessage(1, "public", kGetNext, id, nulls({kSysObjectId}))};
    case 4:
      return {encodeMessage(1, "public", kGetNext, id, nulls({kAllPorts, kPortInventory}))};
    // The community narrow is configured with a view, so the walk from the same names may have to
    // step over objects that public sees.
    case 5:
      return {encodeMessage(1, "narrow", kGetNext, id, nulls({"1.3.6.1", kPortInventory}))};
    case 6:
      return {encodeMessage(1, "public", kGetBulk, id, nulls({kSysDescr, kPortInventory}), 1, 8)};
    // The start moves over .1.1 to .1.11 of the port table, so that bulk answers begin in
    // different rows.
    case 7:
      return {encodeMessage(1, "public", kGetBulk, id,
                            nulls({std::string(kAllPorts) + ".1." + std::to_string(1 + pick(11))}),
                            0, 25)};
    case 8:
      return {encodeMessage(1, "public", kGetBulk, id, nulls({kRipInterfaces}), 0, 40)};
    // The text names element and request, such as c3-17. Should a write land on another element or
    // out of turn, a later Get of sysContact (case 0) would show it.
    case 9:
      return {encodeMessage(
          1, "private", kSet, id,
          {e2e::stringBinding(kSysContact, "c" + std::to_string(k) + "-" + std::to_string(i))})};
    case 10: {
      static const char* const kSelectors[] = {"\x01", "\x01\x02", ""};
      return {encodeMessage(1, "private", kSet, id,
                            {e2e::stringBinding(kProfileSelector, kSelectors[pick(3)])})};
    }
    // An integer for a text object. The refusal is itself an answer, so the request counts as
    // answered, as do the failing Sets in the next two cases.
    case 11:
      return {encodeMessage(1, "private", kSet, id, {e2e::integerBinding(kSysLocation, 5)})};
    case 12:
      return {encodeMessage(1, "private", kSet, id, {e2e::stringBinding(kSysDescr, "x")})};
    case 13:
      // The first binding would do; the second fails, so neither is kept.
      return {encodeMessage(
          1, "private", kSet, id,
          {e2e::stringBinding(kSysContact, "undone"), e2e::integerBinding(kSysLocation, 1)})};
    // snmpSetSerialNo is a test-and-increment object: a Set succeeds when it names the current
    // value, which then goes up by one. Whether 0, 1 or 2 is accepted thus depends on the Sets
    // before it, which makes the answer sensitive to the order of handling.
    case 14:
      return {encodeMessage(1, "private", kSet, id, {e2e::integerBinding(kSetSerialNo, pick(3))})};
    // SNMPv1 has no exception value for a single binding, so one unknown name fails the whole Get;
    // the error is still an answer to wait for.
    case 15:
      return {encodeMessage(0, "public", kGet, id, nulls({kSysName, "1.3.6.1.2.1.1.99.0"}))};
    case 16:
      return {encodeMessage(0, "public", kGetNext, id, nulls({"1.3.6.1.6.3.1.1.6.1.0", "1.4"}))};
    case 17:
      // Unknown community: no answer, an authenticationFailure while enabled.
      return {encodeMessage(pick(2), "nobody", kGet, id, nulls({kSysName})), false};
    case 18:
      return {{0x30, 0x03, 0x02, 0x01, 0x00}, false};
    // A valid Get cut short. The length is 1 + (0 to size - 2), so a message of 50 bytes keeps 1
    // to 49: it is neither empty, which makeStreams checks, nor whole, which would bring an answer
    // that the stream does not count on.
    case 19: {
      Bytes whole = encodeMessage(1, "public", kGet, id, nulls({kSysName, kSysDescr}));
      whole.resize(static_cast<size_t>(1 + pick(static_cast<uint32_t>(whole.size() - 1))));
      return {whole, false};
    }
    // The layout of a version 1 or 2c message under version number 3, put together by hand with an
    // empty binding list. No answer is expected.
    case 20:
      return {
          ber::tlv(0x30,
                   ber::join({ber::integer(3), ber::octets("public"),
                              ber::tlv(0xA0, ber::join({ber::integer(id), ber::integer(0),
                                                        ber::integer(0), ber::tlv(0x30, {})}))})),
          false};
    case 21: {
      // Longer than any message (about 1,800 bytes): cut by the receive,
      // then refused.
      std::vector<std::string> names;
      for (int32_t n = 0; n < 90; ++n)
        names.push_back(std::string(kAllPorts) + ".1.1." + std::to_string(n));
      Bytes bindings;
      for (const std::string& name : names) {
        // One binding is a sequence of the name and a NULL; the 90 of them are laid end to end and
        // wrapped once more below.
        const Bytes binding = ber::tlv(0x30, ber::join({ber::objectId(name), ber::tlv(0x05, {})}));
        bindings.insert(bindings.end(), binding.begin(), binding.end());
      }
      return {ber::tlv(0x30, ber::join({ber::integer(1), ber::octets("public"),
                                        ber::tlv(0xA0, ber::join({ber::integer(id), ber::integer(0),
                                                                  ber::integer(0),
                                                                  ber::tlv(0x30, bindings)}))})),
              false};
    }
    case 22:
      // A Set with a read community, and a notification sent to the agent.
      return {encodeMessage(1, "public", kSet, id, {e2e::stringBinding(kSysContact, "ro")}), false};
    // Writes 1 (enabled) or 2 (disabled). This decides whether later unknown communities (case 17)
    // cause a notification, so a Set handled out of order changes the list of notifications as
    // well as the answers.
    case 23:
      return {encodeMessage(1, "private", kSet, id,
                            {e2e::integerBinding(kEnableAuthenTraps, 1 + pick(2))})};
    // SNMPv1 knows no GetBulk, yet the request counts as answered: if the agent stayed silent,
    // playStreams would end with too few answers.
    case 24:
      return {encodeMessage(0, "public", kGetBulk, id, nulls({kSysName}), 0, 5)};
    case 25:
      return {encodeMessage(1, "public", kTrap, id, nulls({kSysUpTime})), false};
    default: {
      // Too big for one datagram: a tooBig answer.
      std::vector<std::string> many(60, kSysDescr);
      return {encodeMessage(1, "public", kGet, id, nulls(many))};
    }
  }
}

// Builds one stream per element, each from its own generator, so stream k is the same whether
// there are 1 or 16 elements. mt19937 gives a fixed sequence for a seed, so a failing run can be
// repeated with the same requests.
std::vector<std::vector<Request>> makeStreams(int32_t elements) {
  std::vector<std::vector<Request>> streams(static_cast<size_t>(elements));
  for (int32_t k = 0; k < elements; ++k) {
    std::mt19937 draw(static_cast<uint32_t>(k + 1));
    for (int32_t i = 0; i < kRequestsPerElement; ++i) {
      streams[static_cast<size_t>(k)].push_back(makeRequest(k, i, &draw));
    }
    for (const Request& request : streams[static_cast<size_t>(k)]) {
      EXPECT_FALSE(request.datagram.empty());
    }
    // Last, the counters: an answered request, after which every
    // notification of the stream has been sent.
    streams[static_cast<size_t>(k)].push_back(
        {request("public", kGet, (k + 1) * 100000 + 99999, kCounterNames)});
  }
  return streams;
}

// One agent of the pair, with its notification listener, and what the
// streams brought back from it.
struct Side {
  // Keeps running until the Side is destroyed, so that the test can still read its output and
  // check that it survived the streams.
  AgentRun agent;
  // Opened before the agent starts, because its port goes into the agent's configuration.
  Endpoint listener;
  // Element k is targets[k] and gets streams[k].
  std::vector<Target> targets;
  uint32_t firstAddress = 0;  // network order
  // Host order, unlike firstAddress: sendTo and sendTo6 convert the port themselves.
  uint16_t firstPort = 0;
  std::vector<StreamResult> results;
  // Sender and datagram in order of arrival: first the start-up coldStarts that start() waits for,
  // then what the streams caused.
  std::vector<std::pair<sockaddr_in, Bytes>> notifications;
};

// Names the case in test names and traces.
void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}

// start() brings up one agent and fills in its targets, playStreams then sends the streams and
// collects answers and notifications in the Side, and notificationsByElement() sorts the latter
// for the comparison. Both sides get the same configuration apart from the port of their listener.
class DifferentialTest : public ::testing::TestWithParam<Shape> {
 protected:
  int32_t elements() const { return GetParam().loop == Loop::kSingle ? 1 : kElements; }
  bool ipv6() const { return GetParam().loop == Loop::kPortIpv6; }
  bool byPort() const { return GetParam().loop == Loop::kPort || ipv6(); }

  // The uptime offset is 2^28. BER needs four content bytes for values from 2^23 to 2^31 - 1, so
  // uptimes keep one encoded length however long each agent has run, and maskUptime can rely on
  // it. The trap address must be the one start() binds the listener to.
  std::string config(uint16_t trapPort) const {
    std::string text =
        "community read public\n"
        "community write private\n"
        "community read narrow view 0x0000FFFF\n"
        "community trap public from " +
        std::string(ipv6() ? "::1" : "127.0.0.1") +
        "\n"
        "trapPort " +
        std::to_string(trapPort) +
        "\n"
        "notificationLimit 0\n"
        "processNotificationLimit 0\n"
        "uptimeOffset 268435456\n"
        "uptimeStagger 1000\n"
        "sysName \"ne-%n\"\n"
        "elements " +
        std::to_string(elements()) + "\n";
    if (byPort()) text += "elementAddressing port\n";
    if (GetParam().bySender) text += "spread senders\n";
    return text;
  }

  // Starts side's agent with `threads`, on a free port (or range of ports),
  // and waits for every element's start-up coldStart.
  void start(Side* side, int threads) {
    // The listener comes first: its port is part of the configuration, and coldStarts sent before
    // it was bound would be lost.
    ASSERT_TRUE(side->listener.open(ipv6() ? "::1" : "127.0.0.1")) << "no listener";
    // The random seed affects the choice of ports alone. The requests have their own fixed seeds
    // in makeStreams.
    std::random_device seed;
    std::mt19937 draw(seed());
    std::string why;
    // A port can be taken between the choice and the agent's bind, so a failed start tries again
    // with a new choice; why keeps the reason of the last failure.
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::vector<std::string> args = {"--threads", std::to_string(threads)};
      switch (GetParam().loop) {
        case Loop::kAddress: {
          Endpoint probe;
          ASSERT_TRUE(probe.open("0.0.0.0"));
          side->firstPort = probe.port();
          side->firstAddress = ipv4("127.77.0.1");
          break;
        }
        case Loop::kPort:
        case Loop::kPortIpv6:
          // A whole range must be free, which one probe cannot tell, so the range is guessed. The
          // first port is at most 59999 and the sixteenth at most 60014, still below 65536.
          side->firstPort = static_cast<uint16_t>(20000 + draw() % 40000);
          side->firstAddress = ipv4("127.0.0.1");
          break;
        case Loop::kSingle: {
          Endpoint probe;
          ASSERT_TRUE(probe.open());
          side->firstPort = probe.port();
          side->firstAddress = ipv4("127.0.0.1");
          break;
        }
      }
      args.insert(args.end(), {"--address", ipv6() ? "::1" : ipv4Text(side->firstAddress), "--port",
                               std::to_string(side->firstPort)});
      // The breaks above left the switch; this one leaves the loop over attempts.
      if (side->agent.start(config(side->listener.port()), args, &why)) break;
    }
    ASSERT_TRUE(side->agent.running()) << why;
    side->targets.clear();
    for (int32_t k = 0; k < elements(); ++k) {
      Target target{side->firstAddress, side->firstPort, ipv6() ? "::1" : ""};
      if (GetParam().loop == Loop::kAddress) target.address = htonl(ntohl(target.address) + k);
      if (byPort()) target.port = static_cast<uint16_t>(target.port + k);
      side->targets.push_back(target);
    }
    // Waits in steps of up to 50 ms, since the coldStarts may arrive in several bursts, and gives
    // up after kPatience.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (static_cast<int32_t>(side->notifications.size()) < elements() &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {side->listener.fd(), POLLIN, 0};
      (void)poll(&ready, 1, 50);
      drainInto(side->listener, &side->notifications);
    }
    // Exactly one per element: a surplus fails here as well as a shortage, so the notifications
    // that follow come from the streams.
    ASSERT_EQ(static_cast<int32_t>(side->notifications.size()), elements())
        << "the start-up coldStarts";
  }

  // The element that sent a notification.
  int32_t elementOf(const Side& side, const sockaddr_in& from) const {
    // Counts from 0 by the distance from the first address or port: with firstPort 30000, a sender
    // port of 30005 is element 5. For IPv6 senders Endpoint::receive fills in the port and leaves
    // the address zero, so the port has to be enough.
    switch (GetParam().loop) {
      case Loop::kAddress:
        return static_cast<int32_t>(ntohl(from.sin_addr.s_addr) - ntohl(side.firstAddress));
      case Loop::kPort:
      case Loop::kPortIpv6:
        return ntohs(from.sin_port) - side.firstPort;
      case Loop::kSingle:
        break;
    }
    return 0;
  }

  // Keeps the order of arrival within an element and drops the order between elements, which
  // depends on how the threads interleave. Uptimes are masked here, so the lists can be compared
  // directly.
  std::map<int32_t, std::vector<Bytes>> notificationsByElement(const Side& side) const {
    std::map<int32_t, std::vector<Bytes>> byElement;
    for (const auto& [from, bytes] : side.notifications) {
      byElement[elementOf(side, from)].push_back(maskUptime(bytes));
    }
    return byElement;
  }
};

// Both agents are started before either gets a stream; they are then played to one after the other
// with the same streams and a window of four answered requests per element.
TEST_P(DifferentialTest, OneThreadAndEightAnswerEveryElementAlike) {
  const std::vector<std::vector<Request>> streams = makeStreams(elements());
  Side one, eight;
  // An ASSERT inside start() returns from start() alone; this wrapper makes it end the test too.
  ASSERT_NO_FATAL_FAILURE(start(&one, 1));
  ASSERT_NO_FATAL_FAILURE(start(&eight, 8));
  for (Side* side : {&one, &eight}) {
    ASSERT_TRUE(playStreams(side->targets, streams, 4, &side->results, &side->listener,
                            &side->notifications, GetParam().oneSender))
        << "an expected answer did not come";
  }

  int32_t answers = 0;
  for (int32_t k = 0; k < elements(); ++k) {
    SCOPED_TRACE("element " + std::to_string(k + 1));
    const StreamResult& a = one.results[static_cast<size_t>(k)];
    const StreamResult& b = eight.results[static_cast<size_t>(k)];
    // Must be fatal: the loop below indexes b with the positions of a.
    ASSERT_EQ(a.responses.size(), b.responses.size());
    EXPECT_EQ(static_cast<int32_t>(a.responses.size()), a.expected);
    for (size_t i = 0; i < a.responses.size(); ++i) {
      // Answers are kept in order of arrival, so two answers of one element that change places
      // fail here even if each is correct.
      ASSERT_EQ(maskUptime(a.responses[i]), maskUptime(b.responses[i]))
          << "response " << i << "\n  threads 1: " << e2e::hexBytes(a.responses[i])
          << "\n  threads 8: " << e2e::hexBytes(b.responses[i]);
    }
    answers += static_cast<int32_t>(a.responses.size());
    // The counters, read last.
    const std::optional<std::vector<int64_t>> counters = bindingNumbers(a.responses.back());
    // The last answers were found equal above, so when a's decodes, b's does too and can be
    // dereferenced in the next line.
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(*counters, *bindingNumbers(b.responses.back()));
    // 160 requests and the counters' Get itself make 161. Messages that get no answer are counted
    // as well, so a datagram lost on the way shows here.
    EXPECT_EQ((*counters)[0], kRequestsPerElement + 1) << "snmpInPkts";
  }
  // Keeps the comparison from passing on near silence: 16 elements must bring more than 1280
  // answers. Seven of the 27 kinds of request expect none.
  EXPECT_GT(answers, elements() * kRequestsPerElement / 2);

  const auto notificationsOne = notificationsByElement(one);
  const auto notificationsEight = notificationsByElement(eight);
  // Each element has at least its coldStart, so each must have an entry.
  ASSERT_EQ(notificationsOne.size(), static_cast<size_t>(elements()));
  for (const auto& [element, list] : notificationsOne) {
    SCOPED_TRACE("notifications of element " + std::to_string(element + 1));
    ASSERT_TRUE(notificationsEight.contains(element));
    const std::vector<Bytes>& other = notificationsEight.at(element);
    ASSERT_EQ(list.size(), other.size());
    // Without a notification beyond the coldStart, the comparison of their order would prove
    // nothing.
    EXPECT_GT(list.size(), 1u) << "only the start-up coldStart";
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(list[i], other[i])
          << "notification " << i << "\n  threads 1: " << e2e::hexBytes(list[i])
          << "\n  threads 8: " << e2e::hexBytes(other[i]);
    }
  }
  // Every drop printed the same message, in whatever order.
  EXPECT_EQ(one.agent.out(), eight.agent.out());
  // Two outputs without a single drop would be equal too, so the message must occur.
  EXPECT_NE(one.agent.out().find("Process  failed"), std::string::npos);
  for (Side* side : {&one, &eight}) {
    // An agent could still crash after its last answer, which playStreams would not notice.
    EXPECT_TRUE(side->agent.running());
    // The sanitizers write their reports to stderr under names that end in Sanitizer, and some let
    // the process run on.
    EXPECT_EQ(side->agent.err().find("Sanitizer"), std::string::npos) << side->agent.err();
  }
}

// The positional flags are oneSender, then bySender. The names become part of the test names,
// where GoogleTest allows letters, digits and underscores and wants each name once.
INSTANTIATE_TEST_SUITE_P(
    Loops, DifferentialTest,
    ::testing::Values(Shape{"AddressMode", Loop::kAddress},
                      Shape{"AddressModeOneSender", Loop::kAddress, true},
                      Shape{"AddressModeBySender", Loop::kAddress, false, true},
                      Shape{"PortMode", Loop::kPort}, Shape{"PortModeOneSender", Loop::kPort, true},
                      Shape{"SingleElement", Loop::kSingle},
                      Shape{"PortModeIpv6", Loop::kPortIpv6}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace otnsim::threaded
