// The events and alarms of the control API over a ring of three elements
// at profile 1: each element's first OTS port (35) leads to the next
// element's second (36), so link 1 runs from 1:35 (its end a) to 2:36.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "agent/network_events.h"
#include "control_fixture.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/standard_views.h"

namespace otnsim::controltest {
namespace {

// The value of down in ifOperStatus (up is 1). It is compared both with "operStatus" in the event
// answers and with the object read through the MIB.
constexpr int32_t kDown = 2;

Json json(const char* text) {
  Json out;
  std::string error;
  EXPECT_TRUE(parseJson(text, &out, &error)) << error;
  return out;
}

class EventRoutesTest : public ControlTest {
 protected:
  // The order matters: the base class makes the network that attach is given, the registry holds
  // the views and is sorted before their indexes are built, and the links are installed before any
  // event can name one.
  void SetUp() override {
    ControlTest::SetUp();
    configureStandardViews(0, kDefaultTrafficLoad, true);
    useRegistry(mibRegistryWithViews(registeredStandardViews()));
    sortRegistry();
    ASSERT_EQ(buildStandardViewIndexes(), 0);
    LinkSettings links;
    links.topology = Topology::kRing;
    ASSERT_EQ(processLinks.install(links, 1, 3, 1), "");
    ASSERT_EQ(call("POST", "/v1/elements/all/profile", R"({"profile": 1})").status, 200);
    networkEvents.attach(&network_, &context_.start);
  }
  // Undoes SetUp from the last step back: networkEvents was given pointers to this fixture's
  // network and start settings, so it lets go first, and the base class comes last.
  void TearDown() override {
    networkEvents.reset();
    processLinks.clear();
    configureStandardViews(0, kDefaultTrafficLoad);
    ControlTest::TearDown();
  }

  // (element, port, type) of each alarm of a list of them.
  using Row = std::tuple<uint32_t, uint32_t, std::string>;
  // A set drops order and duplicates, so the tests compare which alarms there are and not how they
  // are listed. A missing field reads as 0 or "", which gives a row that matches no expected one.
  static std::set<Row> rows(const Json& alarms) {
    std::set<Row> out;
    for (const Json& alarm : alarms) {
      out.emplace(alarm.value("element", 0u), alarm.value("port", 0u), alarm.value("type", ""));
    }
    return out;
  }
  // The same of the alarms an event answer says it raised (or cleared).
  static std::set<Row> changed(const Json& outcome, bool raised) {
    Json alarms = Json::array();
    for (const Json& alarm : outcome["alarms"]) {
      // The default is the opposite of what is asked for, so an entry without "raised" counts
      // neither as raised nor as cleared: with raised true it reads as false and is skipped.
      if (alarm.value("raised", !raised) == raised) alarms.push_back(alarm);
    }
    return rows(alarms);
  }
  // The oper status the answer gives a port, 0 when it names none.
  static int32_t operOf(const Json& outcome, uint32_t element, uint32_t port) {
    // The first entry for the port decides. 0 can stand for "not named" because the values of
    // ifOperStatus start at 1.
    for (const Json& entry : outcome["operations"]) {
      if (entry["element"] == element && entry["port"] == port) return entry["operStatus"];
    }
    return 0;
  }
  // Reads the list back over the API, so it checks the stored alarms and not what an event answer
  // claimed. It takes one page and does not follow "next". The status check is an EXPECT because
  // gtest's ASSERT macros need a function that returns void.
  std::set<Row> active(const std::string& query = "") {
    const Answer got = call("GET", "/v1/alarms" + query);
    EXPECT_EQ(got.status, 200) << got.text;
    return rows(got.body["alarms"]);
  }
  std::string metric(const std::string& sample) {
    const std::string text = call("GET", "/metrics").text;
    // The newline ties the match to the start of a line and the space to the end of the sample's
    // name and labels, so neither a comment line nor a longer name matches. The value starts after
    // both, hence the 2: for "\nx 7\n" and the sample "x", at is 0, from is 3 and the result is
    // "7". A sample that is not there gives "absent", which differs from one that is "0".
    const size_t at = text.find("\n" + sample + " ");
    if (at == std::string::npos) return "absent";
    const size_t from = at + sample.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
  }
};

TEST_F(EventRoutesTest, BadEventsAreRefusedNamingWhatIsWrong) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* names;  // in the error
  };
  // The statuses keep two kinds of refusal apart: text that cannot be a link, element or port
  // number is a 400 ("one", port 65536), while a well-formed number that names nothing is a 404
  // (link 99, element 0). The refused numbers mark the limits: lossDb above 100 or with three
  // decimals, seconds above 3600 or with four.
  const Case cases[] = {
      {"POST", "/v1/links/1/cut", R"({"direction": "sideways"})", 400, "\"direction\" 'sideways'"},
      {"POST", "/v1/links/1/cut", R"({"direction": 1})", 400, "\"direction\""},
      {"POST", "/v1/links/1/cut", R"({"dir": "both"})", 400, "unknown field \"dir\""},
      {"POST", "/v1/links/1/cut", "[]", 400, "JSON object"},
      {"POST", "/v1/links/one/cut", "", 400, "bad link 'one'"},
      {"POST", "/v1/links/1:/cut", "", 400, "bad link"},
      {"POST", "/v1/links/99/cut", "", 404, ""},
      {"POST", "/v1/links/1/repair", R"({"direction": "both"})", 400, "takes no body"},
      {"POST", "/v1/elements/1/ports/35/degrade", "", 400, ""},
      {"POST", "/v1/elements/1/ports/35/degrade", "{}", 400, "\"lossDb\" (missing)"},
      {"POST", "/v1/elements/1/ports/35/degrade", R"({"lossDb": 100.5})", 400, "\"lossDb\" 100.5"},
      {"POST", "/v1/elements/1/ports/35/degrade", R"({"lossDb": 1.234})", 400, "\"lossDb\" 1.234"},
      {"POST", "/v1/elements/1/ports/35/degrade", R"({"lossDb": -1})", 400, "\"lossDb\" -1"},
      {"POST", "/v1/elements/1/ports/35/degrade", R"({"lossDb": "3"})", 400, "\"lossDb\" a string"},
      {"POST", "/v1/elements/1/ports/35/degrade", R"({"lossDb": 3, "x": 1})", 400,
       "unknown field \"x\""},
      {"POST", "/v1/elements/4/ports/35/degrade", R"({"lossDb": 3})", 404, "no element"},
      {"POST", "/v1/elements/one/ports/35/fail", "", 400, "bad element number"},
      {"POST", "/v1/elements/1/ports/0/fail", "", 400, "bad port number '0'"},
      {"POST", "/v1/elements/1/ports/65536/restore", "", 400, "bad port number"},
      {"POST", "/v1/elements/0/ports/35/restore", "", 404, "no element"},
      {"PUT", "/v1/elements/1/ports/35", "{}", 400, "\"admin\" (missing)"},
      {"PUT", "/v1/elements/1/ports/35", R"({"admin": "sideways"})", 400, "\"admin\" 'sideways'"},
      {"PUT", "/v1/elements/1/ports/35", R"({"admin": false})", 400, "\"admin\""},
      {"PUT", "/v1/elements/1/ports/35", R"({"admin": "up", "oper": "up"})", 400,
       "unknown field \"oper\""},
      {"PUT", "/v1/elements/2-3/ports/35", R"({"admin": "up"})", 400, "bad element number"},
      {"POST", "/v1/elements/1/reboot", R"({"seconds": 3600.5})", 400, "\"seconds\" 3600.5"},
      {"POST", "/v1/elements/1/reboot", R"({"seconds": 1.2345})", 400, "\"seconds\" 1.2345"},
      {"POST", "/v1/elements/1/reboot", R"({"seconds": -1})", 400, "\"seconds\" -1"},
      {"POST", "/v1/elements/1/reboot", R"({"seconds": "5"})", 400, "\"seconds\" a string"},
      {"POST", "/v1/elements/1/reboot", R"({"delay": 5})", 400, "unknown field \"delay\""},
      {"POST", "/v1/elements/all/reboot", "", 400, "bad element number"},
      {"POST", "/v1/elements/7/reboot", "", 404, "no element"},
      {"GET", "/v1/elements/7/alarms", "", 404, "no element"},
      {"GET", "/v1/alarms?severity=cleared", "", 400, "bad severity 'cleared'"},
      {"GET", "/v1/alarms?limit=1001", "", 400, "bad limit"},
      {"GET", "/v1/alarms?limit=0", "", 400, "bad limit"},
      {"GET", "/v1/alarms?offset=-1", "", 400, "bad offset"},
      {"GET", "/v1/alarms?port=35", "", 400, "unknown query parameter 'port'"},
      {"GET", "/v1/elements/1/ports/35", "", 405, "allowed: PUT"},
  };
  for (const Case& c : cases) {
    const Answer got = call(c.method, c.target, c.body);
    EXPECT_EQ(got.status, c.status)
        << c.method << " " << c.target << " " << c.body << ": " << got.text;
    // An empty names is found at position 0 of any text, so those cases check the status alone.
    EXPECT_NE(got.body.value("error", "").find(c.names), std::string::npos)
        << c.target << " " << c.body << ": " << got.text;
  }
  // None of them changed anything.
  EXPECT_EQ(active(), std::set<Row>{});
  // The pointer is still null, which is stricter than an empty list: a refused request must not
  // even create an element's alarm table.
  for (uint32_t number = 1; number <= 3; ++number) EXPECT_EQ(element(number).alarms, nullptr);

  // The values at and near the bounds, in every form JSON writes them, are
  // taken.
  const std::pair<const char*, const char*> taken[] = {
      {"/v1/elements/1/ports/35/degrade", R"({"lossDb": 100})"},
      {"/v1/elements/1/ports/35/degrade", R"({"lossDb": 1e2})"},
      {"/v1/elements/1/ports/35/degrade", R"({"lossDb": 0.29})"},
      {"/v1/elements/1/ports/35/degrade", R"({"lossDb": 2.5E-1})"},
      {"/v1/elements/1/ports/35/degrade", R"({"lossDb": 0})"},
      {"/v1/elements/1/reboot", R"({"seconds": 0.001})"},
      {"/v1/elements/2/reboot", R"({"seconds": 0})"},
      {"/v1/elements/3/reboot", R"({"seconds": 3600})"},
  };
  // 0.29 is here because 0.29 * 100 is 28.999999999999996 in a double: a check for two decimals
  // that multiplies and expects a whole number would refuse it. 2.5E-1 is 0.25, two decimals
  // although the text shows one.
  for (const auto& [target, body] : taken) {
    const Answer got = call("POST", target, body);
    EXPECT_EQ(got.status, 200) << target << " " << body << ": " << got.text;
  }
}

// Each direction word reaches the engine as that direction: forward loses
// the light from link 1's end a (1:35) to its end b (2:36).
TEST_F(EventRoutesTest, ACutLosesTheDirectionsItNames) {
  struct Case {
    const char* body;
    std::set<Row> raised;
  };
  const Row los1{1, 35, "lossOfSignal"}, los2{2, 36, "lossOfSignal"};
  const Row bdi1{1, 35, "backwardDefect"}, bdi2{2, 36, "backwardDefect"};
  // With one direction cut, the end that no longer receives has lossOfSignal and the end still
  // receiving has backwardDefect. With both cut, each end has lossOfSignal and no backwardDefect
  // is expected. The direction word is taken in any case, and no body or an empty object means
  // both.
  const Case cases[] = {
      {R"({"direction": "forward"})", {los2, bdi1}},
      {R"({"direction": "Backward"})", {los1, bdi2}},
      {R"({"direction": "both"})", {los1, los2}},
      {"", {los1, los2}},
      {"{}", {los1, los2}},
  };
  for (const Case& c : cases) {
    const Answer cut = call("POST", "/v1/links/1/cut", c.body);
    ASSERT_EQ(cut.status, 200) << c.body << ": " << cut.text;
    EXPECT_EQ(changed(cut.body, true), c.raised) << c.body;
    EXPECT_EQ(active(), c.raised) << c.body;
    // The repair must clear exactly what the cut raised and raise nothing itself, not even for a
    // moment on the way back. This also leaves the link whole for the next case.
    const Answer repair = call("POST", "/v1/links/1/repair");
    ASSERT_EQ(repair.status, 200) << repair.text;
    EXPECT_EQ(changed(repair.body, false), c.raised) << c.body;
    EXPECT_EQ(changed(repair.body, true), std::set<Row>{}) << c.body;
    EXPECT_EQ(active(), std::set<Row>{}) << c.body;
  }
}

TEST_F(EventRoutesTest, ACutAndItsRepairAnswerWhatChangedAndTheAlarmsReadBack) {
  const std::set<Row> both = {{1, 35, "lossOfSignal"}, {2, 36, "lossOfSignal"}};
  const Answer cut = call("POST", "/v1/links/2:36/cut");  // link 1, by its end b
  ASSERT_EQ(cut.status, 200) << cut.text;
  EXPECT_EQ(changed(cut.body, true), both);
  EXPECT_EQ(changed(cut.body, false), std::set<Row>{});
  EXPECT_EQ(operOf(cut.body, 1, 35), kDown);
  EXPECT_EQ(operOf(cut.body, 2, 36), kDown);
  // Element 3 is not at either end of link 1, so the answer must not name its port.
  EXPECT_EQ(operOf(cut.body, 3, 35), 0);
  ASSERT_TRUE(cut.body["notifications"].contains("sent"));
  ASSERT_TRUE(cut.body["notifications"].contains("dropped"));
  // changed() looks neither at the severity nor at whether "raised" is there at all, so both are
  // checked here on every entry.
  for (const Json& alarm : cut.body["alarms"]) {
    EXPECT_EQ(alarm["severity"], "critical") << alarm;
    EXPECT_EQ(alarm["raised"], true) << alarm;
  }

  const Answer one = call("GET", "/v1/elements/1/alarms");
  ASSERT_EQ(one.status, 200) << one.text;
  EXPECT_EQ(one.body["rebooting"], false);
  ASSERT_EQ(one.body["alarms"].size(), 1u) << one.text;
  const Json& los = one.body["alarms"][0];
  EXPECT_EQ(los["port"], 35);
  EXPECT_EQ(los["type"], "lossOfSignal");
  EXPECT_EQ(los["severity"], "critical");
  // The index is compared with the element's own table and not with a fixed number, so the API has
  // to show the index the engine gave.
  EXPECT_EQ(los["index"], element(1).alarms->active.at(0).index);
  // An element without alarms answers with an empty array, not with null or a missing field.
  EXPECT_EQ(call("GET", "/v1/elements/3/alarms").body["alarms"], Json::array());

  // Across the network, by severity.
  EXPECT_EQ(active("?severity=critical"), both);
  // The severity is taken in any case. One that no alarm has is a good query with an empty result,
  // unlike the unknown word "cleared", which is a 400.
  EXPECT_EQ(active("?severity=MAJOR"), std::set<Row>{});
  EXPECT_EQ(active(), both);
  EXPECT_EQ(metric("otnsim_alarms_active{severity=\"critical\"}"), "2");
  // A severity without alarms still has its sample, with the value 0; metric would give "absent"
  // if the line were left out.
  EXPECT_EQ(metric("otnsim_alarms_active{severity=\"minor\"}"), "0");
  EXPECT_EQ(metric("otnsim_events_total{kind=\"cut\"}"), "1");
  EXPECT_NE(call("GET", "/metrics").text.find("# TYPE otnsim_events_total counter\n"),
            std::string::npos);
  // A port the element does not have: the engine refuses it, and counts it.
  EXPECT_EQ(metric("otnsim_events_refused_total"), "0");
  EXPECT_EQ(call("POST", "/v1/elements/1/ports/999/fail").status, 404);
  EXPECT_EQ(metric("otnsim_events_refused_total"), "1");

  // The cut named the link by an end and the repair names it by number; both must reach the same
  // link for the alarms to clear.
  const Answer repair = call("POST", "/v1/links/1/repair");
  ASSERT_EQ(repair.status, 200) << repair.text;
  EXPECT_EQ(changed(repair.body, false), both);
  EXPECT_EQ(operOf(repair.body, 1, 35), 1);
  EXPECT_EQ(operOf(repair.body, 2, 36), 1);
  EXPECT_EQ(active(), std::set<Row>{});
  EXPECT_EQ(metric("otnsim_alarms_active{severity=\"critical\"}"), "0");
  EXPECT_EQ(metric("otnsim_events_total{kind=\"repair\"}"), "1");
}

// The alarm lists over alarms put in place by hand, on a network of five
// elements of which 4 and 2 (made in that order) have some: what each
// alarm reads as, the element order, the severity filter and the pages.
class AlarmListTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // Replaces the base class's network inside the same object, so context_.network still points
    // at it. These elements are not started: element() makes one when it is first asked for, and
    // element 5 is left unmade for the test below.
    network_.create({5, ElementAddressing::kPort, htonl(INADDR_LOOPBACK), 40000});
    // The fields are the index, the uptime and the time at which the alarm was raised, the port
    // and the type. The times differ by a second so that each alarm has its own "raisedAt" and
    // instance.
    give(4, {{1, 500, kRaisedAt, 36, AlarmType::kLossOfSignal},
             {2, 600, kRaisedAt + 1, 37, AlarmType::kBackwardDefect}});
    // Element 2 has the higher indexes and the later times, so a list sorted by index or by time
    // would put element 4 first and fail the order test.
    give(2, {{7, 90, kRaisedAt + 2, 35, AlarmType::kLossOfSignal},
             {8, 95, kRaisedAt + 3, 35, AlarmType::kTransmitterFailure},
             {9, 99, kRaisedAt + 4, 39, AlarmType::kLowReceivedPower}});
    (void)element(3);  // made, without alarms
  }
  // Writes the element's table directly, replacing any it had. No event runs, so neither the far
  // ends nor the event counters change.
  void give(uint32_t number, std::vector<ActiveAlarm> alarms) {
    ElementState& made = element(number);
    made.alarms = std::make_unique<ElementAlarms>();
    made.alarms->active = std::move(alarms);
  }
  // (element, index) of each alarm of a list.
  static std::vector<std::pair<uint32_t, uint32_t>> order(const Json& alarms) {
    // Keeps the sequence and any duplicates, which rows() drops, because the list test is about
    // order and pages.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Json& alarm : alarms) out.emplace_back(alarm["element"], alarm["index"]);
    return out;
  }

  static constexpr int64_t kRaisedAt = 1798282729;  // 2026-12-26T10:58:49Z
};

TEST_F(AlarmListTest, AnAlarmReadsAsItsRowOfAlarmActiveTable) {
  const Answer got = call("GET", "/v1/elements/4/alarms");
  ASSERT_EQ(got.status, 200) << got.text;
  // The instance holds the row's index: after the first 0 comes the length 11 and then the eleven
  // octets of a DateAndTime. 7.234 is the year, 7 * 256 + 234 = 2026, then 12.26 the date,
  // 10.58.49 the time, 0 the tenths, and 43.0.0 is '+' with an offset of no hours and no minutes.
  // The last number is the alarm's index.
  const Json expected = json(R"({"element": 4, "rebooting": false, "alarms": [
      {"index": 1, "port": 36, "type": "lossOfSignal", "severity": "critical",
       "probableCause": 8, "raisedUptime": 500, "raisedAt": "2026-12-26T10:58:49Z",
       "instance": "0.11.7.234.12.26.10.58.49.0.43.0.0.1"},
      {"index": 2, "port": 37, "type": "backwardDefect", "severity": "minor",
       "probableCause": 4, "raisedUptime": 600, "raisedAt": "2026-12-26T10:58:50Z",
       "instance": "0.11.7.234.12.26.10.58.50.0.43.0.0.2"}]})");
  EXPECT_EQ(got.body, expected);
  // Set by hand on the element: the route has to read the flag at each request.
  element(4).rebooting = true;
  EXPECT_EQ(call("GET", "/v1/elements/4/alarms").body["rebooting"], true);
  // Neither an element never made nor a made one without alarms has any.
  for (const char* untouched : {"/v1/elements/5/alarms", "/v1/elements/3/alarms"}) {
    const Answer none = call("GET", untouched);
    ASSERT_EQ(none.status, 200) << untouched;
    EXPECT_EQ(none.body["alarms"], Json::array()) << untouched;
  }
  // Index 4 is element 5, since indexes start at 0. Reading its alarms above must not have made
  // it, or listing a large network would create every element asked about.
  EXPECT_FALSE(network_.isMade(ElementIndex(4)));
}

TEST_F(AlarmListTest, TheNetworksAlarmsComeInElementOrderBySeverityAndInPages) {
  using Order = std::vector<std::pair<uint32_t, uint32_t>>;
  struct Case {
    const char* query;
    Order alarms;
    Json next;
    const char* link;
  };
  // Five alarms in all. "next" is offset plus limit while that is below the number that match: 2 +
  // 2 = 4 leaves one more, 3 + 2 = 5 leaves none and gives null. Offsets count the alarms left by
  // the filter, so with severity=major the second page starts at 1, and the link keeps the filter.
  // 4294967295 is the largest 32-bit offset: adding a limit in 32 bits would wrap round to the
  // start of the list.
  const Case cases[] = {
      {"", {{2, 7}, {2, 8}, {2, 9}, {4, 1}, {4, 2}}, nullptr, ""},
      {"?severity=critical", {{2, 7}, {4, 1}}, nullptr, ""},
      {"?severity=Major", {{2, 8}, {2, 9}}, nullptr, ""},
      {"?severity=warning", {}, nullptr, ""},
      {"?limit=2", {{2, 7}, {2, 8}}, 2, "</v1/alarms?offset=2&limit=2>; rel=\"next\""},
      {"?offset=2&limit=2", {{2, 9}, {4, 1}}, 4, "</v1/alarms?offset=4&limit=2>; rel=\"next\""},
      {"?offset=4&limit=2", {{4, 2}}, nullptr, ""},
      {"?offset=3&limit=2", {{4, 1}, {4, 2}}, nullptr, ""},
      {"?severity=major&limit=1",
       {{2, 8}},
       1,
       "</v1/alarms?severity=major&offset=1&limit=1>; rel=\"next\""},
      {"?offset=5", {}, nullptr, ""},
      {"?offset=4294967295", {}, nullptr, ""},
  };
  for (const Case& c : cases) {
    const Answer got = call("GET", std::string("/v1/alarms") + c.query);
    ASSERT_EQ(got.status, 200) << c.query << ": " << got.text;
    EXPECT_EQ(order(got.body["alarms"]), c.alarms) << c.query;
    EXPECT_EQ(got.body["next"], c.next) << c.query;
    // header() gives "" for a header that is not there, so the cases without a next page expect no
    // link.
    EXPECT_EQ(got.header("Link"), c.link) << c.query;
  }
  // In the network's list each alarm carries its own "element", which the list of one element
  // gives once at the top.
  EXPECT_EQ(call("GET", "/v1/alarms").body["alarms"][0],
            json(R"({"element": 2, "index": 7, "port": 35, "type": "lossOfSignal",
                            "severity": "critical", "probableCause": 8, "raisedUptime": 90,
                            "raisedAt": "2026-12-26T10:58:51Z",
                            "instance": "0.11.7.234.12.26.10.58.51.0.43.0.0.7"})"));
}

TEST_F(EventRoutesTest, PortsAndRebootsGoThroughTheirRoutes) {
  // The read of ifOperStatus below needs the interface view on this element.
  ASSERT_EQ(call("PUT", "/v1/elements/1/settings", R"({"standardViews": "if"})").status, 200);
  const Answer down = call("PUT", "/v1/elements/1/ports/35", R"({"admin": "down"})");
  ASSERT_EQ(down.status, 200) << down.text;
  EXPECT_EQ(value(1, "1.3.6.1.2.1.2.2.1.8.35")["value"], kDown);
  // Taking the port down raises nothing at 1:35 itself, neither lossOfSignal nor backwardDefect;
  // the only new alarm is at the far end, which no longer gets its light.
  EXPECT_EQ(changed(down.body, true), (std::set<Row>{{2, 36, "lossOfSignal"}}));
  // The port's own change is in the answer with its far end's.
  EXPECT_EQ(operOf(down.body, 1, 35), kDown);
  EXPECT_EQ(operOf(down.body, 2, 36), kDown);
  const Answer up = call("PUT", "/v1/elements/1/ports/35", R"({"admin": "UP"})");
  ASSERT_EQ(up.status, 200) << up.text;
  EXPECT_EQ(changed(up.body, false), (std::set<Row>{{2, 36, "lossOfSignal"}}));

  const Answer failed = call("POST", "/v1/elements/2/ports/36/fail");
  ASSERT_EQ(failed.status, 200) << failed.text;
  // One failure gives three alarms: 2:36 cannot transmit, so 1:35 loses its light, and 2:36 in
  // turn is told of that as backwardDefect.
  EXPECT_EQ(changed(failed.body, true), (std::set<Row>{{2, 36, "transmitterFailure"},
                                                       {1, 35, "lossOfSignal"},
                                                       {2, 36, "backwardDefect"}}));
  const Answer degraded = call("POST", "/v1/elements/2/ports/36/degrade", R"({"lossDb": 5.5})");
  ASSERT_EQ(degraded.status, 200) << degraded.text;
  // The failure still stands, so the answer names just the alarm the loss adds. One restore then
  // has to clear both causes, four alarms in all.
  EXPECT_EQ(changed(degraded.body, true), (std::set<Row>{{2, 36, "lowReceivedPower"}}));
  const Answer restored = call("POST", "/v1/elements/2/ports/36/restore");
  ASSERT_EQ(restored.status, 200) << restored.text;
  EXPECT_EQ(active(), std::set<Row>{});

  // The time is long enough for the element to be still rebooting at the reads below, and the half
  // second sends a fraction through the route.
  const Answer reboot = call("POST", "/v1/elements/3/reboot", R"({"seconds": 600.5})");
  ASSERT_EQ(reboot.status, 200) << reboot.text;
  EXPECT_EQ(call("GET", "/v1/elements/3/alarms").body["rebooting"], true);
  // Its dark transmitters: its neighbours lose its light on both fibres
  // (OTS 35 and 36, OSC 39 and 40).
  EXPECT_EQ(active(), (std::set<Row>{{1, 36, "lossOfSignal"},
                                     {1, 40, "lossOfSignal"},
                                     {2, 35, "lossOfSignal"},
                                     {2, 39, "lossOfSignal"}}));
  EXPECT_EQ(metric("otnsim_events_total{kind=\"reboot\"}"), "1");
}

}  // namespace
}  // namespace otnsim::controltest
