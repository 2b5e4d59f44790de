// Events over the control API on a ring of 1,000 elements that serve the
// alarm views, heard by a receiver that records every notification: each
// alarm notification agrees with a Get made right after it; at the end the
// alarm tables hold exactly what the notifications announced, and a manager
// that lost 30 % of them recovers the active set by reading the tables. Once
// with one request thread and once with eight.
//
// The elements answer on 127.9.0.1 onwards; the only trap row sends to
// 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../seeded_random.h"
#include "agent_fixture.h"
#include "child_process.h"
#include "control/json.h"
#include "snmp_message.h"
#include "udp_socket.h"

namespace otnsim::e2e {
namespace {

// Sizes the agent, and is also the number of coldStart notifications SetUp waits for and the last
// element whose table the test reads at the end.
constexpr int kElements = 1000;
constexpr int kEvents = 200;
// Seeds two sequences: events draw from 2323, simulated losses from 2324, so the losses do not
// shift the events. The closing checks that some alarm stays active and that the losses matter
// hold for a given sequence, so a new seed can break them.
constexpr uint64_t kSeed = 2323;
constexpr char kBase[] = "127.9.0.1";
constexpr char kActiveEntry[] = "1.3.6.1.2.1.118.1.2.2.1";
constexpr uint32_t kResourceColumn = 10;
constexpr uint32_t kModelPointerColumn = 13;
constexpr char kAlarmActiveState[] = "1.3.6.1.2.1.118.0.2";
constexpr char kAlarmClearState[] = "1.3.6.1.2.1.118.0.3";
// alarmModelNotificationId.0.MODEL.STATE: MODEL the alarm type, STATE 2
// active, 1 clear.
const OidArcs kModelPointerPrefix = {1, 3, 6, 1, 2, 1, 118, 1, 1, 2, 1, 3, 0};
// A resource is this prefix plus exactly one arc, the ifIndex: 1.3.6.1.2.1.2.2.1.1.35 is port 35.
const OidArcs kIfIndexPrefix = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};

// The comparison of sizes is strict: a name equal to the prefix does not count, so whatever a
// caller cuts off after the prefix has at least one arc. It also keeps std::equal from reading
// past the end of a shorter name.
bool startsWith(const OidArcs& arcs, const OidArcs& prefix) {
  return arcs.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), arcs.begin());
}

OidArcs join(OidArcs head, const OidArcs& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Records every datagram that reaches its socket, in the order they come.
class Recorder {
 public:
  // Port 0 lets the system pick a free port, which SetUp then writes into the agent's
  // configuration; so this has to succeed before the agent starts. The thread starts only once the
  // socket is bound.
  bool open() {
    if (!socket_.bind("127.0.0.1", 0)) return false;
    (void)socket_.reserveReceiveBuffer(8 << 20);
    thread_ = std::thread([this] {
      while (!stop_) {
        // The short timeout lets the loop look at stop_ about every 50 ms while nothing arrives,
        // which bounds the join in the destructor.
        std::optional<Datagram> datagram = socket_.receive(std::chrono::milliseconds(50));
        if (!datagram) continue;
        std::lock_guard lock(mutex_);
        heard_.push_back(std::move(*datagram));
      }
    });
    return true;
  }
  ~Recorder() {
    stop_ = true;
    // A recorder that was never opened, as in a skipped test, has no thread to join.
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return socket_.port(); }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return heard_.size();
  }
  // Returns a copy, so the caller can walk it while the thread goes on appending. Datagrams are
  // only ever appended, so a position stays valid for the whole test; quirks_ relies on that. A
  // `first` beyond the end gives an empty list.
  std::vector<Datagram> since(size_t first) const {
    std::lock_guard lock(mutex_);
    return {heard_.begin() + static_cast<std::ptrdiff_t>(std::min(first, heard_.size())),
            heard_.end()};
  }
  // Waits until at least `count` datagrams came, then until none comes for
  // a moment; false when they did not come within the patience.
  bool await(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (this->count() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reaching the count is not enough, because a surplus notification may still be on its way.
    // This loop ends after 20 ms without a new one, and returns true even when more than `count`
    // came: a caller that needs the exact number compares it afterwards, as SetUp does.
    for (size_t seen = this->count();; seen = this->count()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (this->count() == seen) return true;
    }
  }

 private:
  UdpSocket socket_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Datagram> heard_;
};

// One notification as a manager reads it: from which element, its uptime,
// and for an alarm notification the row's instance, model pointer and
// resource.
struct Heard {
  int element = 0;
  int64_t uptime = 0;
  std::string trapOid;
  OidArcs instance;
  OidArcs model;
  OidArcs resource;
  bool alarm() const { return trapOid == kAlarmActiveState || trapOid == kAlarmClearState; }
};

// Parses the datagram twice: readNotification gives the uptime and the trap OID, decode the
// bindings that hold the row. A notification other than an alarm comes back with the three OIDs
// empty; nullopt means undecodable or of another layout.
std::optional<Heard> hear(const Datagram& datagram) {
  std::optional<Notification> notification = readNotification(datagram);
  std::optional<Message> message = decode(datagram.bytes);
  if (!notification || !message) return std::nullopt;
  in_addr base = {};
  inet_pton(AF_INET, kBase, &base);
  Heard heard;
  heard.element = static_cast<int>(ntohl(datagram.from.sin_addr.s_addr) - ntohl(base.s_addr)) + 1;
  heard.uptime = notification->uptime;
  heard.trapOid = notification->trapOid;
  if (!heard.alarm()) return heard;
  const OidArcs pointer = join(parseOid(kActiveEntry), {kModelPointerColumn});
  const OidArcs resource = join(parseOid(kActiveEntry), {kResourceColumn});
  // An SNMPv2 notification begins with sysUpTime and snmpTrapOID, so the alarm's own two bindings
  // are at positions 2 and 3, the model pointer before the resource.
  if (message->bindings.size() != 4 || !startsWith(message->bindings[2].name, pointer) ||
      !startsWith(message->bindings[3].name, resource)) {
    ADD_FAILURE() << "an alarm notification of another layout: " << hexBytes(datagram.bytes);
    return std::nullopt;
  }
  // The arcs after the column prefix are the row's instance. Both bindings have to carry the same
  // one, or model and resource would be taken from different rows.
  heard.instance.assign(
      message->bindings[2].name.begin() + static_cast<std::ptrdiff_t>(pointer.size()),
      message->bindings[2].name.end());
  const OidArcs other(
      message->bindings[3].name.begin() + static_cast<std::ptrdiff_t>(resource.size()),
      message->bindings[3].name.end());
  EXPECT_EQ(other, heard.instance) << "the two bindings name two rows";
  heard.model = message->bindings[2].oid;
  heard.resource = message->bindings[3].oid;
  return heard;
}

// What an alarm is to a manager: where and of which model.
using AlarmKey = std::tuple<int, uint32_t, uint32_t>;  // element, port (ifIndex), model

std::optional<AlarmKey> keyOf(int element, const OidArcs& model, const OidArcs& resource) {
  if (model.size() != kModelPointerPrefix.size() + 2 || !startsWith(model, kModelPointerPrefix) ||
      resource.size() != kIfIndexPrefix.size() + 1 || !startsWith(resource, kIfIndexPrefix)) {
    return std::nullopt;
  }
  return AlarmKey{element, resource.back(), model[model.size() - 2]};
}

// The rows a manager believes active, by element and instance, from the
// notifications it heard in order: a coldStart (of a restart) forgets the
// element's rows.
struct Beliefs {
  std::map<std::pair<int, OidArcs>, AlarmKey> rows;
  std::string trouble;  // the first notification that made no sense

  // Applies one notification; the order of calls must be the order of arrival. With `strict` the
  // stream is taken as complete, so a second raise of a row or a clear without a raise is trouble.
  // With losses both are to be expected, and the row map just stays as it is.
  void take(const Heard& heard, bool strict) {
    if (heard.trapOid == kColdStart) {
      for (auto it = rows.begin(); it != rows.end();) {
        // erase returns the next valid iterator; advancing the erased one would be undefined.
        it = it->first.first == heard.element ? rows.erase(it) : std::next(it);
      }
      return;
    }
    if (!heard.alarm()) return;
    const std::optional<AlarmKey> key = keyOf(heard.element, heard.model, heard.resource);
    const uint32_t state = heard.model.empty() ? 0 : heard.model.back();
    const bool raise = heard.trapOid == kAlarmActiveState;
    // A raise points at the model's active state, the alarmModelState
    // ITU-ALARM-MIB gives its severity: loss of signal (model 1) critical 6,
    // low received power (2) and transmitter failure (4) major 5, backward
    // defect (3) minor 4; a clear at its clear state, 1.
    constexpr uint32_t kActiveState[] = {0, 6, 5, 4, 5};
    const uint32_t model = key ? std::get<2>(*key) : 0;
    const uint32_t expected = !raise ? 1u : model >= 1 && model <= 4 ? kActiveState[model] : 0u;
    if (!key || state != expected) {
      if (trouble.empty()) trouble = "a notification with pointer " + oidText(heard.model);
      return;
    }
    const auto where = std::make_pair(heard.element, heard.instance);
    if (raise) {
      // emplace leaves an existing row untouched and reports it through `second`, so the insertion
      // and the check for a duplicate are one step.
      if (!rows.emplace(where, *key).second && strict && trouble.empty()) {
        trouble = "row " + oidText(heard.instance) + " of element " +
                  std::to_string(heard.element) + " raised twice";
      }
    } else if (rows.erase(where) == 0 && strict && trouble.empty()) {
      trouble = "row " + oidText(heard.instance) + " of element " + std::to_string(heard.element) +
                " cleared but never raised";
    }
  }
  // Drops the instances, so two rows with the same element, port and model become one key. The
  // test therefore compares the number of rows separately.
  std::set<AlarmKey> keys() const {
    std::set<AlarmKey> out;
    for (const auto& [where, key] : rows) out.insert(key);
    return out;
  }
};

class AlarmCoherenceTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (networkUnderTest().active()) {
      GTEST_SKIP() << "builds a network of its own: covered by the single-agent run";
    }
    ASSERT_TRUE(recorder_.open());
    ASSERT_TRUE(client_.bind("127.0.0.1", 0));
    const std::string config = dir_.write("agent.conf",
                                          "community read marlin view 0x0000FFFF\n"
                                          "community trap marlin view 0xFFFFFFFF from 127.0.0.1\n"
                                          "community read \"" +
                                              std::string(kFullView) +
                                              "\" view 0xFFFFFFFF\n"
                                              "community write \"" +
                                              std::string(kFullView) +
                                              "\" view 0xFFFFFFFF\n"
                                              "trapPort " +
                                              std::to_string(recorder_.port()) +
                                              "\n"
                                              "notificationLimit 0\n"
                                              "processNotificationLimit 0\n"
                                              "elementProfile 1\n"
                                              "topology ring\n"
                                              "standardViews all,alarm\n");
    // A port found free can be taken by another process before the agent binds it, so each attempt
    // picks new ports and writes to output files of its own. The loop ends as soon as an agent is
    // left running.
    for (int attempt = 0; attempt < 3 && !agent_.running(); ++attempt) {
      port_ = freeUdpPort("0.0.0.0");
      control_ = freeUdpPort("127.0.0.1");  // a TCP port is as likely free
      const std::string stem = dir_.path() + "/agent" + std::to_string(attempt);
      ASSERT_TRUE(agent_.start(
          {agentPath(), "--config", config, "--elements", std::to_string(kElements), "--address",
           kBase, "--port", std::to_string(port_), "--control",
           "127.0.0.1:" + std::to_string(control_), "--threads", std::to_string(GetParam())},
          stem + ".out", stem + ".err"));
      stem_ = stem;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Waits for the agent's start-up line, its exit or the deadline, whichever is first. An
      // agent that has not printed the line is stopped below, which makes running() false and so
      // leads to the next attempt.
      while (agent_.running() && std::chrono::steady_clock::now() < deadline &&
             readFile(stem + ".out").find("snmp init end\n") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (readFile(stem + ".out").find("snmp init end\n") == std::string::npos) agent_.stop();
    }
    ASSERT_TRUE(agent_.running()) << readFile(stem_ + ".err");
    // Every element's coldStart, before any event.
    ASSERT_TRUE(recorder_.await(kElements)) << recorder_.count() << " coldStarts";
    // await accepts a surplus, so the exact number is checked here. It also gives the events a
    // known start: the first 1000 positions of the recording are the start-up coldStarts.
    ASSERT_EQ(recorder_.count(), static_cast<size_t>(kElements));
  }

  // Google Test runs this after a skipped or failed SetUp too; stopping an agent that never
  // started does nothing. The agent is stopped before its stderr is read, so that the output is
  // complete.
  void TearDown() override {
    agent_.stop();
    if (HasFailure()) std::cerr << "agent stderr: " << readFile(stem_ + ".err") << "\n";
  }

  // One control request; the status and the answer's JSON.
  std::pair<int, Json> call(const std::string& method, const std::string& path,
                            const std::string& body) {
    httplib::Client client("127.0.0.1", control_);
    client.set_connection_timeout(3);
    client.set_read_timeout(5);
    httplib::Result result = method == "PUT"   ? client.Put(path, body, "application/json")
                             : method == "GET" ? client.Get(path)
                                               : client.Post(path, body, "application/json");
    // Status 0 stands for no HTTP answer at all. A body that is not JSON keeps its status and
    // gives a null Json, which the test then reports for lack of the members it looks up.
    if (!result) return {0, Json()};
    Json answer;
    std::string error;
    if (!parseJson(result->body, &answer, &error)) answer = Json();
    return {result->status, answer};
  }

  // Sends one request and returns the answer with its request-id. All attempts reuse the same id,
  // so a late answer to the first one still counts, while leftovers of earlier requests are read
  // and discarded.
  std::optional<Message> snmp(int element, uint32_t type, const std::vector<OidArcs>& names,
                              int32_t repetitions = 0) {
    Message message;
    message.community = kFullView;
    message.type = type;
    message.requestId = ++requestId_;
    // 0xA5 is GetBulk, whose PDU has max-repetitions in the place where other requests have the
    // error-index.
    if (type == 0xA5) message.errorIndex = repetitions;
    for (const OidArcs& name : names) {
      Binding binding;
      binding.name = name;
      message.bindings.push_back(binding);
    }
    const std::string address = elementAddress(kBase, element);
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!client_.sendTo(address, port_, encode(message))) return std::nullopt;
      for (;;) {
        std::optional<Datagram> datagram = client_.receive(kPatience);
        if (!datagram) break;
        std::optional<Message> answer = decode(datagram->bytes);
        if (answer && answer->requestId == message.requestId) return answer;
      }
    }
    return std::nullopt;
  }

  // Columns `columns` of every row of element's alarmActiveTable, by
  // instance, with GetBulk of a few repetitions (an answer that would not
  // fit is tooBig, not cut short).
  std::map<OidArcs, std::vector<OidArcs>> readTable(int element,
                                                    const std::vector<uint32_t>& columns) {
    std::map<OidArcs, std::vector<OidArcs>> rows;
    const OidArcs entry = parseOid(kActiveEntry);
    std::vector<OidArcs> cursor;
    for (uint32_t column : columns) cursor.push_back(join(entry, {column}));
    // Bounds the walk: at 4 repetitions a round, 100 rounds cover at most 400 rows, so an agent
    // that does not advance cannot hold the test forever.
    for (int rounds = 0; rounds < 100; ++rounds) {
      std::optional<Message> answer = snmp(element, 0xA5, cursor, 4);
      if (!answer || answer->errorStatus != 0) {
        ADD_FAILURE() << "no walk of element " << element;
        return rows;
      }
      bool more = true;
      for (size_t k = 0; k < answer->bindings.size() && more; ++k) {
        // GetBulk answers interleave the columns: with two columns, bindings 0 and 1 belong to the
        // first row, 2 and 3 to the second, up to binding 7 for four repetitions.
        const size_t column = k % columns.size();
        const OidArcs prefix = join(entry, {columns[column]});
        const Binding& binding = answer->bindings[k];
        // A name outside its column means that the column has no more rows, which ends the walk.
        if (!startsWith(binding.name, prefix)) {
          more = false;
          break;
        }
        const OidArcs instance(binding.name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                               binding.name.end());
        std::vector<OidArcs>& row = rows[instance];
        // The first column seen creates the row and gives it a cell per column, in the order of
        // `columns`; for the later columns the resize changes nothing.
        row.resize(columns.size());
        row[column] = binding.oid;
        // The next round asks for what follows the last name received in each column.
        cursor[column] = binding.name;
      }
      if (!more || answer->bindings.empty()) break;
    }
    return rows;
  }

  // A random event's request, mostly on elements 1 to 12 and their links.
  std::tuple<std::string, std::string, std::string> randomEvent(SeededRandom* random) {
    // Concentrating the events on few elements makes them meet: a repair finds a cut, a restore a
    // failed port, a clear an active alarm. The rest are spread over the whole ring.
    const int element = random->percent(70) ? 1 + static_cast<int>(random->below(12))
                                            : 1 + static_cast<int>(random->below(kElements));
    // Repetition gives weight: 35, 36, 39 and 40 fill 8 of the 13 places.
    static constexpr int kPorts[] = {35, 36, 39, 40, 35, 36, 39, 40, 33, 34, 37, 5, 20};
    const int port = kPorts[random->below(std::size(kPorts))];
    const std::string at =
        "/v1/elements/" + std::to_string(element) + "/ports/" + std::to_string(port);
    // Each element maps to two links of its own: element 1 to links 1 and 2, element 12 to 23 and
    // 24, element 1000 to 1999 and 2000.
    const std::string link = "/v1/links/" + std::to_string(2 * element - 1 + random->below(2));
    static constexpr const char* kDirections[] = {"both", "forward", "backward"};
    static constexpr const char* kLosses[] = {"2.5", "3.01", "20", "20.01", "35"};
    switch (random->below(9)) {
      case 0:
      case 1:
        return {"POST", link + "/cut",
                std::string("{\"direction\": \"") + kDirections[random->below(3)] + "\"}"};
      case 2:
        return {"POST", link + "/repair", ""};
      case 3:
        return {"POST", at + "/degrade",
                std::string("{\"lossDb\": ") + kLosses[random->below(5)] + "}"};
      case 4:
        return {"POST", at + "/fail", ""};
      case 5:
        return {"POST", at + "/restore", ""};
      case 6:
      case 7:
        return {"PUT", at, random->percent(60) ? "{\"admin\": \"down\"}" : "{\"admin\": \"up\"}"};
      default:
        return {"POST", "/v1/elements/" + std::to_string(element) + "/reboot", "{\"seconds\": 0}"};
    }
  }

  // A raise's row reads what the notification said, with sysUpTime no
  // earlier; a clear's row is gone. The element announces the retrieval of
  // sysUpTime with a coldStart, which is noted in quirks_: it is no restart.
  void checkAgainstGet(const Heard& heard) {
    const OidArcs entry = parseOid(kActiveEntry);
    // Taken before the Get, so that the coldStart it provokes lies at or after this position,
    // however fast it comes.
    const size_t mark = recorder_.count();
    std::optional<Message> answer =
        snmp(heard.element, 0xA0,
             {parseOid(kSysUpTime), join(join(entry, {kModelPointerColumn}), heard.instance),
              join(join(entry, {kResourceColumn}), heard.instance)});
    ASSERT_TRUE(answer.has_value()) << "no answer from element " << heard.element;
    ASSERT_EQ(answer->bindings.size(), 3u);
    const std::string what = heard.trapOid + " of element " + std::to_string(heard.element) +
                             " row " + oidText(heard.instance);
    if (heard.trapOid == kAlarmActiveState) {
      // The Get is made after the notification, so sysUpTime may be equal or later, but not
      // earlier.
      EXPECT_LE(heard.uptime, answer->bindings[0].number) << what;
      EXPECT_EQ(answer->bindings[1].oid, heard.model) << what;
      EXPECT_EQ(answer->bindings[2].oid, heard.resource) << what;
    } else {
      // 0x81 is the noSuchInstance exception of SNMPv2: the column exists, but this row does not.
      EXPECT_EQ(answer->bindings[1].tag, 0x81) << what << ": the row is still there";
    }
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const std::vector<Datagram> after = recorder_.since(mark);
      for (size_t k = 0; k < after.size(); ++k) {
        std::optional<Heard> read = hear(after[k]);
        // The insertion claims a coldStart for this retrieval: one that an earlier call has
        // already claimed is passed over. mark + k is its position in the whole recording, the
        // same index the final replay uses. Returning only once it has come also keeps it out of
        // the next event's notifications.
        if (read && read->element == heard.element && read->trapOid == kColdStart &&
            quirks_.insert(mark + k).second) {
          return;
        }
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "no coldStart for the retrieval of sysUpTime of element " << heard.element;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Members are destroyed in reverse order, so the agent is stopped before the recorder closes and
  // before the directory with its files is removed.
  TempDir dir_;
  Recorder recorder_;
  UdpSocket client_;
  ChildProcess agent_;
  std::string stem_;
  uint16_t port_ = 0;
  uint16_t control_ = 0;
  int32_t requestId_ = 0;
  std::set<size_t> quirks_;  // the coldStarts the retrievals of sysUpTime sent, by position
};

// Runs in three stages: each event is sent and its notifications checked one by one; the recording
// is then replayed into two sets of beliefs, one complete and one with losses; last, all tables
// are read and compared with both. No events are sent after the first stage, so the tables stand
// still while they are read.
TEST_P(AlarmCoherenceTest, NotificationsAndAlarmTablesAgree) {
  SeededRandom random(kSeed);
  for (int number = 1; number <= kEvents; ++number) {
    const auto [method, path, body] = randomEvent(&random);
    SCOPED_TRACE("event " + std::to_string(number) + ": " + method + " " + path + " " + body);
    // Marks where this event's notifications begin; it has to be read before the request, as they
    // may arrive before the HTTP answer.
    const size_t before = recorder_.count();
    const auto [status, answer] = call(method, path, body);
    ASSERT_EQ(status, 200) << dumpJson(answer);
    const Json* notifications = member(answer, "notifications");
    ASSERT_NE(notifications, nullptr) << dumpJson(answer);
    const Json* sent = member(*notifications, "sent");
    const Json* dropped = member(*notifications, "dropped");
    ASSERT_TRUE(sent != nullptr && sent->is_number_unsigned()) << dumpJson(answer);
    // A dropped notification would make the recording incomplete, and the strict replay below
    // depends on having all of them.
    ASSERT_TRUE(dropped != nullptr && *dropped == 0) << dumpJson(answer);
    ASSERT_TRUE(recorder_.await(before + sent->get<size_t>()))
        << "of " << sent->get<size_t>() << " notifications " << recorder_.count() - before
        << " came";
    // Iterates over a copy made before the checks, so the coldStarts that the checks themselves
    // provoke are not visited here.
    for (const Datagram& datagram : recorder_.since(before)) {
      std::optional<Heard> heard = hear(datagram);
      ASSERT_TRUE(heard.has_value());
      if (heard->alarm()) {
        // An ASSERT inside the helper only leaves the helper; this wrapper makes it end the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(checkAgainstGet(*heard));
      }
    }
  }

  // What the whole stream announced, and what a manager that lost 30 % of
  // it believes.
  Beliefs announced, lossy;
  SeededRandom drops(kSeed + 1);
  size_t lost = 0;
  const std::vector<Datagram> stream = recorder_.since(0);
  for (size_t k = 0; k < stream.size(); ++k) {
    // A coldStart makes Beliefs forget the element's rows. Those provoked by a Get of sysUpTime
    // come without a restart, so replaying them would delete rows that are still active.
    if (quirks_.count(k) != 0) continue;
    std::optional<Heard> heard = hear(stream[k]);
    ASSERT_TRUE(heard.has_value());
    announced.take(*heard, true);
    if (drops.percent(30)) {
      ++lost;
    } else {
      lossy.take(*heard, false);
    }
  }
  EXPECT_EQ(announced.trouble, "");
  std::set<AlarmKey> read;
  size_t rows = 0;
  // Reads the elements without events as well, so a row that appeared there unannounced would be
  // found.
  for (int element = 1; element <= kElements; ++element) {
    for (const auto& [instance, values] :
         readTable(element, {kResourceColumn, kModelPointerColumn})) {
      ++rows;
      const auto it = announced.rows.find({element, instance});
      EXPECT_NE(it, announced.rows.end())
          << "row " << oidText(instance) << " of element " << element << " never announced";
      // values follows the order of the requested columns, resource first, while keyOf takes the
      // model first.
      const std::optional<AlarmKey> key = keyOf(element, values[1], values[0]);
      ASSERT_TRUE(key.has_value()) << oidText(values[1]) << " " << oidText(values[0]);
      if (it != announced.rows.end()) {
        EXPECT_EQ(it->second, *key);
      }
      read.insert(*key);
    }
  }
  // Each table row was looked up among the announced ones above; equal counts then show that no
  // announced row is missing from the tables.
  EXPECT_EQ(rows, announced.rows.size()) << "raised rows without a row in the tables";
  EXPECT_GT(rows, 0u) << "the events left no alarm active";
  // The lossy manager re-reads every table: exactly the active set.
  EXPECT_NE(lossy.keys(), announced.keys()) << "losing " << lost << " notifications lost nothing";
  EXPECT_EQ(read, announced.keys());
}

// The parameter goes to the agent as --threads.
INSTANTIATE_TEST_SUITE_P(Threads, AlarmCoherenceTest, testing::Values(1, 8),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? "OneThread" : "EightThreads";
                         });

}  // namespace
}  // namespace otnsim::e2e
