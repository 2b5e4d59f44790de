// What every request goes through: routes, methods, the token, and bad input
// that is refused without changing anything.
#include <gtest/gtest.h>

#include "control/control_api.h"
#include "control_fixture.h"
#include "state/memory_budget.h"

namespace otnsim::controltest {
namespace {

using RouterTest = ControlTest;

// Sends requests through call() and checks status, JSON body and headers, then looks at the
// element state, the token or the memory budget behind them. Most tests walk a table of requests,
// with a SCOPED_TRACE that names the failing row. The tests of refusals take a snapshot of the
// elements first and compare it afterwards, leaving out the uptime, which moves by itself. The
// token test sets a token in the fixture's context, and the budget test changes limits on an
// object shared by the process, so it resets that object before and after.
TEST_F(RouterTest, EveryRouteAnswersInItsShape) {
  struct Case {
    const char* method;
    // The target is a std::string because some rows join it with an OID at run time; a const char*
    // into such a temporary would dangle once the table is built.
    std::string target;
    std::string body;
    int status;
    const char* member;  // one member the answer has
  };
  // The rows run in order on one network, so a later row sees what earlier ones changed. No row
  // sets sysDescr, yet its DELETE must still answer 200 with "removed". The HEAD row expects the
  // same member as the GET, so call() must still see a body for it.
  const Case cases[] = {
      {"GET", "/healthz", "", 200, "status"},
      {"GET", "/v1/elements", "", 200, "elements"},
      {"GET", "/v1/elements/2", "", 200, "counters"},
      {"GET", std::string("/v1/elements/3/objects/") + kSysName, "", 200, "oid"},
      {"GET", "/v1/elements/1/walk/1.3.6.1.2.1.1", "", 200, "objects"},
      {"PUT", std::string("/v1/elements/1-2/objects/") + kSysName,
       R"({"type": "OCTET STRING", "value": {"text": "ne"}})", 200, "changed"},
      {"DELETE", std::string("/v1/elements/all/objects/") + kSysDescr, "", 200, "removed"},
      {"POST", "/v1/elements/all/profile", R"({"profile": 2})", 200, "changed"},
      {"POST", "/v1/elements/3/restart", "", 200, "restarted"},
      {"POST", "/v1/elements/1/notifications", R"({"trap": "coldStart"})", 200, "notified"},
      {"HEAD", "/v1/elements", "", 200, "elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const Answer got = call(c.method, c.target, c.body);
    EXPECT_EQ(got.status, c.status) << got.text;
    // The member only has to be present; its value is left to other tests, so new members or other
    // counts do not break this one.
    EXPECT_TRUE(got.body.contains(c.member)) << got.text;
  }
  // The metrics are searched as plain text, so this route stands outside the table, whose rows
  // each look for a member of a JSON body.
  const Answer metrics = call("GET", "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.text.find("otnsim_datagrams_received_total"), std::string::npos);
}

TEST_F(RouterTest, BadInputIsRefusedWithItsReasonAndChangesNothing) {
  const std::string sysName = std::string("/v1/elements/1/objects/") + kSysName;
  const std::string sysDescr = std::string("/v1/elements/1/objects/") + kSysDescr;
  struct Case {
    const char* method;
    std::string target;
    std::string body;
    int status;
    const char* reason;  // a piece of the error text
  };
  // The status tells the kinds of refusal apart: 404 for a route, element or object that does not
  // exist, 405 for a known path with the wrong method, 400 for input that is malformed or out of
  // range. The same text can be right in one route and wrong in another: "1-2" is a range that a
  // PUT on objects takes, but GET on one element wants a single number and answers 400. An offset
  // of 4 is past the three elements.
  const Case cases[] = {
      {"GET", "/v2/elements", "", 404, "no route"},
      {"GET", "/v1/elements/", "", 404, "no route"},
      {"GET", "/v1/elements/1/objects", "", 404, "no route"},
      {"PATCH", "/v1/elements/1", "", 405, "not allowed"},
      {"DELETE", "/v1/elements/1/restart", "", 405, "POST"},
      {"GET", "/v1/elements?limit=0", "", 400, "limit"},
      {"GET", "/v1/elements?limit=1001", "", 400, "limit"},
      {"GET", "/v1/elements?offset=4", "", 400, "offset"},
      {"GET", "/v1/elements?color=red", "", 400, "unknown query parameter"},
      {"GET", "/v1/elements?limit=1&limit=2", "", 400, "more than once"},
      {"GET", "/v1/elements/0", "", 404, "no element"},
      {"GET", "/v1/elements/4", "", 404, "no element"},
      {"GET", "/v1/elements/x", "", 400, "bad element number"},
      {"GET", "/v1/elements/1-2", "", 400, "bad element number"},
      {"GET", "/v1/elements/1/objects/1.3.6.x", "", 400, "bad OID"},
      {"GET", "/v1/elements/1/objects/1.3.99999999999", "", 400, "bad OID"},
      {"GET", "/v1/elements/1/walk/1.3.6.1.2.1.1?next=1.3.6.1.2.1.2", "", 400, "outside"},
      {"PUT", "/v1/elements/3-1/objects/1.3.6.1.2.1.1.5.0", "{}", 400, "backwards"},
      {"PUT", "/v1/elements/1-9/objects/1.3.6.1.2.1.1.5.0", "{}", 404, "no element 9"},
      {"PUT", "/v1/elements/al/objects/1.3.6.1.2.1.1.5.0", "{}", 400, "bad element"},
      {"PUT", sysName, "", 400, "malformed JSON"},
      {"PUT", sysName, "{\"type\": ", 400, "malformed JSON"},
      {"PUT", sysName, "[1, 2]", 400, "must be a JSON object"},
      {"PUT", sysName, R"({"type": "OCTET STRING"})", 400, "needs both"},
      {"PUT", sysName, R"({"type": "OCTET STRING", "value": {"text": "a"}, "x": 1})", 400,
       "unknown field \"x\""},
      {"PUT", sysName, R"({"type": "STRING", "value": {"text": "a"}})", 400, "unknown type"},
      {"PUT", sysName, R"({"type": "INTEGER", "value": 1})", 400, "does not match"},
      {"PUT", sysName, R"({"type": "OCTET STRING", "value": "a"})", 400, "hex"},
      {"PUT", sysName, R"({"type": "OCTET STRING", "value": {"hex": "a"}})", 400, "even"},
      {"PUT", sysName, R"({"type": "OCTET STRING", "value": {"hex": "zz"}})", 400, "hex digit"},
      {"PUT", sysName,
       R"({"type": "OCTET STRING", "value": {"text": ")" + std::string(1025, 'a') + "\"}}", 400,
       "1025 bytes"},
      {"PUT", sysDescr, R"({"type": "OCTET STRING", "value": {"text": "a", "hex": "61"}})", 400,
       "hex"},
      {"PUT", std::string("/v1/elements/1/objects/") + kEnableAuthenTraps,
       R"({"type": "INTEGER", "value": 2147483648})", 400, "outside the range"},
      {"PUT", std::string("/v1/elements/1/objects/") + kEnableAuthenTraps,
       R"({"type": "INTEGER", "value": 1.5})", 400, "must be an integer"},
      {"PUT", std::string("/v1/elements/1/objects/") + kSysUpTime,
       R"({"type": "TimeTicks", "value": -1})", 400, "outside the range"},
      {"PUT", "/v1/elements/1/objects/1.3.6.1.2.1.1.2.0",
       R"({"type": "OBJECT IDENTIFIER", "value": "3.1"})", 400, "at least 2 arcs"},
      {"PUT", "/v1/elements/1/objects/1.3.6.1.2.1.1.2.0",
       R"({"type": "OBJECT IDENTIFIER", "value": 1})", 400, "dotted OID"},
      {"PUT", "/v1/elements/1/objects/1.3.6.1.2.1.1.3", R"({"type": "TimeTicks", "value": 1})", 404,
       "that is the object"},
      {"PUT", "/v1/elements/1/objects/1.3.6.1.2.1.99.0", R"({"type": "INTEGER", "value": 1})", 404,
       "no object"},
      {"POST", "/v1/elements/1/profile", R"({"profile": 3})", 400, "0, 1 or 2"},
      {"POST", "/v1/elements/1/profile", R"({"profile": "1"})", 400, "0, 1 or 2"},
      {"POST", "/v1/elements/1/profile", R"({"profil": 1})", 400, "unknown field"},
      {"POST", "/v1/elements/1/restart", R"({"now": true})", 400, "takes no body"},
      {"POST", "/v1/elements/1/restart", "null", 400, "must be a JSON object"},
      {"POST", "/v1/elements/1/notifications", "{}", 400, "\"trap\""},
      {"POST", "/v1/elements/1/notifications", R"({"trap": "warmstart"})", 400, "bad trap"},
      {"POST", "/v1/elements/1/notifications", R"({"trap": "coldStart", "objects": {}})", 400,
       "array"},
      {"POST", "/v1/elements/1/notifications",
       R"({"trap": "coldStart", "objects": [{"oid": "1.3.6.1.2.1.1.5.0", "type": "INTEGER"}]})",
       400, "both"},
      {"POST", "/v1/elements/1/notifications",
       R"({"trap": "coldStart", "objects": [{"name": "1.3.6.1.2.1.1.5.0"}]})", 400,
       "unknown field"},
      {"GET", "/metrics?elements=0", "", 400, "bad elements"},
  };
  // The snapshot must be taken before the loop, since it is the state that all the refused
  // requests have to leave as it was.
  const Json before = call("GET", "/v1/elements").body;
  for (const Case& c : cases) {
    // The body is cut to 80 characters because one row carries a text of 1025 bytes, which would
    // swamp the trace.
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.body.substr(0, 80));
    const Answer got = call(c.method, c.target, c.body);
    EXPECT_EQ(got.status, c.status) << got.text;
    // These two ASSERTs guard the line after them, which reads "error" as a string and needs an
    // object that has that member.
    ASSERT_TRUE(got.body.is_object()) << got.text;
    ASSERT_TRUE(got.body.contains("error")) << got.text;
    // Only a piece of the message is matched, so its wording may change around that piece. The
    // status alone would not show that a row was refused for the reason it was written for.
    EXPECT_NE(got.body["error"].get<std::string>().find(c.reason), std::string::npos) << got.text;
  }
  // The state is read directly as well as through the API. A null pointer shows that no override
  // or text was even stored, and profile 0 shows that none of the refused profile requests took
  // hold.
  for (uint32_t number = 1; number <= 3; ++number) {
    EXPECT_EQ(element(number).overrides, nullptr);
    EXPECT_EQ(element(number).texts, nullptr);
    EXPECT_EQ(element(number).indexProfile, 0);
  }
  // The uptimes may have moved on; nothing else has.
  Json after = call("GET", "/v1/elements").body;
  // The old uptime is copied over the new one, so the comparison below still covers every other
  // member of the listing, including any added later.
  for (size_t i = 0; i < 3; ++i) {
    after["elements"][i]["uptime"] = before["elements"][i]["uptime"];
  }
  EXPECT_EQ(after, before);
  // A 405 also has to say in its Allow header what the path takes. The whole value is compared, so
  // the header for this path is exactly "GET".
  EXPECT_EQ(call("PATCH", "/v1/elements/1").header("Allow"), "GET");
}

// Bodies and queries built to hurt: deep nesting, numbers at and past every
// limit, huge ranges and names. Each is answered (the process goes on) with
// the status the limit calls for, and a refusal changes nothing.
TEST_F(RouterTest, HostileBodiesAndQueriesGetTheirStatusAndChangeNothing) {
  // nested(2) gives "[[]]". The object around it adds one level: nested(31) makes 32 levels,
  // passes the depth limit and is refused only because a fault must be a string, while nested(32)
  // makes 33 and is refused for its depth.
  const auto nested = [](size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // A parser that recursed once for each bracket would need 100,000 stack frames for this text, so
  // the depth must be refused before the nesting is followed to its end.
  const std::string deep = nested(100'000);
  const std::string sysUpTime = std::string("/v1/elements/2/objects/") + kSysUpTime;
  const std::string clock = "/v1/elements/2/clock";
  struct Case {
    const char* method;
    std::string target;
    std::string body;
    int status;
    const char* reason;  // a piece of the error text; "" for a 200
  };
  // Many numbers sit just past the edge of an integer type, where a careless conversion would wrap
  // into the accepted range: 4294967296 is 2^32 and would become 0 in 32 bits.
  // 18446744073709551615 is the largest 64-bit unsigned value, so it is still read as an integer
  // and called "outside"; one more no longer fits and is refused as "must be an integer". 1e-400
  // is too small for a double and must not pass as a usable factor.
  const Case cases[] = {
      // Nesting: the whole body counts, its object included.
      {"PUT", "/v1/elements/2/faults", R"({"faults": )" + deep + "}", 400, "deeper than 32"},
      {"PUT", "/v1/elements/2/faults", R"({"faults": )" + nested(31) + "}", 400,
       "each fault must be a string"},
      {"PUT", "/v1/elements/2/faults", R"({"faults": )" + nested(32) + "}", 400, "deeper than 32"},
      {"PUT", clock, R"({"action": )" + deep + "}", 400, "deeper than 32"},
      {"PUT", "/v1/elements/2/settings", R"({"compliance": )" + deep + "}", 400, "deeper"},
      {"POST", "/v1/elements/2/profile", R"({"profile": )" + deep + "}", 400, "deeper"},
      {"POST", "/v1/elements/2/notifications", R"({"trap": "coldStart", "objects": )" + deep + "}",
       400, "deeper"},
      {"PUT", sysUpTime, R"({"type": "TimeTicks", "value": )" + deep + "}", 400, "deeper"},
      {"POST", "/v1/elements/2/restart", R"({"x": )" + deep + "}", 400, "deeper"},
      // The clock's numbers.
      {"PUT", clock, R"({"action": "offset", "ticks": 4294967296})", 400,
       "\"ticks\" must be an integer -4294967295 to 4294967295"},
      {"PUT", clock, R"({"action": "offset", "ticks": -4294967296})", 400, "-4294967295 to"},
      {"PUT", clock, R"({"action": "offset", "ticks": 18446744073709551615})", 400,
       "not 18446744073709551615"},
      {"PUT", clock, R"({"action": "offset", "ticks": -9223372036854775808})", 400, "ticks"},
      {"PUT", clock, R"({"action": "offset", "ticks": 1e300})", 400, "ticks"},
      {"PUT", clock, R"({"action": "offset", "ticks": 1.5})", 400, "ticks"},
      {"PUT", clock, R"({"action": "offset", "ticks": "5"})", 400, "ticks"},
      {"PUT", clock, R"({"action": "offset"})", 400, "missing"},
      {"PUT", clock, R"({"action": "rate", "factor": 1000.001})", 400, "0.001 to 1000"},
      {"PUT", clock, R"({"action": "rate", "factor": 0.0009})", 400, "0.001 to 1000"},
      {"PUT", clock, R"({"action": "rate", "factor": 18446744073709551615})", 400, "factor"},
      {"PUT", clock, R"({"action": "rate", "factor": -1})", 400, "factor"},
      {"PUT", clock, R"({"action": "rate", "factor": 1e-400})", 400, "factor"},
      // Other numbers of bodies.
      {"POST", "/v1/elements/2/profile", R"({"profile": 18446744073709551615})", 400, "0, 1 or 2"},
      {"POST", "/v1/elements/2/profile", R"({"profile": -1})", 400, "0, 1 or 2"},
      {"POST", "/v1/elements/2/profile", R"({"profile": 1.0})", 400, "0, 1 or 2"},
      {"PUT", sysUpTime, R"({"type": "TimeTicks", "value": 4294967296})", 400, "outside"},
      {"PUT", sysUpTime, R"({"type": "TimeTicks", "value": 18446744073709551615})", 400, "outside"},
      {"PUT", sysUpTime, R"({"type": "TimeTicks", "value": 18446744073709551616})", 400,
       "must be an integer"},
      {"POST", "/v1/elements/2/notifications",
       R"({"trap": "coldStart", "objects": [{"oid": "1.3.6.1.4.1.1.1", "type": "Counter64",)"
       R"( "value": -1}]})",
       400, "outside"},
      // Numbers inside fault lines.
      {"PUT", "/v1/elements/2/faults", R"({"faults": ["delay 18446744073709551615"]})", 400,
       "0 to 60000"},
      {"PUT", "/v1/elements/2/faults", R"({"faults": ["drop -1"]})", 400, "0 to 100"},
      {"PUT", "/v1/elements/2/faults", R"({"faults": ["truncate 1501"]})", 400, "1 to 1500"},
      {"PUT", "/v1/elements/2/faults", R"({"faults": ["error genErr 2147483648"]})", 400,
       "error-index"},
      {"PUT", "/v1/elements/2/faults",
       R"({"faults": [)" +
           [] {
             // Builds 33 copies of "mute" with a comma before each but the first. Each line is
             // valid by itself, so only the count, one over the limit of 32, can cause the
             // refusal.
             std::string lines;
             for (int i = 0; i < 33; ++i) lines += std::string(i > 0 ? "," : "") + "\"mute\"";
             return lines;
           }() +
           "]}",
       400, "at most 32"},
      // Query numbers and ranges.
      {"GET", "/v1/elements?limit=18446744073709551615", "", 400, "1 to 1000"},
      {"GET", "/v1/elements?offset=-1", "", 400, "0 to 3"},
      {"GET", "/v1/elements/2/walk/1.3.6.1.2.1.1?limit=1001", "", 400, "1 to 1000"},
      {"GET", "/v1/elements/2/walk/1.3.6.1.2.1.1?limit=0", "", 400, "1 to 1000"},
      {"GET", "/v1/elements/18446744073709551615", "", 400, "1 to 3"},
      {"GET", "/v1/elements/4294967295", "", 404, "no element"},
      {"GET", "/v1/elements/2/faults?limit=1", "", 400, "unknown query parameter"},
      {"GET", "/metrics?elements=1-18446744073709551615", "", 400, "bad elements"},
      {"PUT", "/v1/elements/1-4294967295/faults", R"({"faults": []})", 404, "no element"},
      {"GET", "/v1/elements/2/objects/1." + std::string(300'000, '9'), "", 400, "bad OID"},
      // Huge names come back cut short.
      {"POST", "/v1/elements/2/profile", "{\"" + std::string(500'000, 'k') + "\": 1}", 400,
       "unknown field"},
      {"POST", "/v1/elements/2/notifications", R"({"trap": ")" + std::string(500'000, 'x') + "\"}",
       400, "bad trap"},
  };
  // Element 2 is the one to compare because the requests that would change something are aimed at
  // it; the range 1-4294967295 covers it too.
  const Json before = call("GET", "/v1/elements/2").body;
  for (const Case& c : cases) {
    // Targets and bodies here reach hundreds of thousands of characters, so both are cut for the
    // trace, as the answers are in the messages below.
    SCOPED_TRACE(std::string(c.method) + " " + c.target.substr(0, 80) + " " + c.body.substr(0, 80));
    const Answer got = call(c.method, c.target, c.body);
    EXPECT_EQ(got.status, c.status) << got.text.substr(0, 300);
    ASSERT_TRUE(got.body.contains("error")) << got.text.substr(0, 300);
    EXPECT_NE(got.body["error"].get<std::string>().find(c.reason), std::string::npos)
        << got.text.substr(0, 300);
    // The bound holds for each row, not only for those with huge names. With a 500,000 character
    // field name, the answer stays under 400 bytes only if the name is shortened before it goes
    // into the error.
    EXPECT_LT(got.text.size(), 400u) << "an answer does not echo a huge input";
  }
  // The requests above run against this same fixture, so an ordinary answer here shows that the
  // API still works after them.
  EXPECT_EQ(call("GET", "/healthz").status, 200);
  Json after = call("GET", "/v1/elements/2").body;
  after["uptime"] = before["uptime"];
  EXPECT_EQ(after, before);
  // Some refused lists hold lines that are valid one by one, such as the 33 "mute" lines. A
  // handler that stored each line as it read it would leave faults here.
  EXPECT_EQ(element(2).faults, nullptr);
}

// The limits themselves are taken.
TEST_F(RouterTest, NumbersAtTheirLimitsAreTaken) {
  const std::string clock = "/v1/elements/3/clock";
  const std::string sysUpTime = std::string("/v1/elements/3/objects/") + kSysUpTime;
  // Each row is a PUT, so a pair of target and body is enough. The row with factor 1000 must stay
  // after the one with 0.001, because the clock rate checked below is the last one set.
  const std::pair<std::string, std::string> cases[] = {
      {clock, R"({"action": "offset", "ticks": 4294967295})"},
      {clock, R"({"action": "offset", "ticks": -4294967295})"},
      {clock, R"({"action": "rate", "factor": 0.001})"},
      {clock, R"({"action": "rate", "factor": 1000})"},
      {sysUpTime, R"({"type": "TimeTicks", "value": 4294967295})"},
      {"/v1/elements/3/faults", R"({"faults": ["delay 60000 60000", "truncate 1500"]})"},
      {"/v1/elements/3/faults", R"({"faults": [)" +
                                    [] {
                                      std::string lines;
                                      // 32 lines is the longest list taken; the test above has one
                                      // more and is refused.
                                      for (int i = 0; i < 32; ++i)
                                        lines += std::string(i > 0 ? "," : "") + "\"drop 100\"";
                                      return lines;
                                    }() +
                                    "]}"},
  };
  for (const auto& [target, body] : cases) {
    SCOPED_TRACE(target + " " + body.substr(0, 80));
    const Answer got = call("PUT", target, body);
    EXPECT_EQ(got.status, 200) << got.text;
  }
  // The rate is kept in thousandths: factor 1000 becomes 1,000,000, and the smallest factor,
  // 0.001, would be 1.
  EXPECT_EQ(element(3).clockRate, 1'000'000u);
  // An offset equal to the number of elements skips all three and is still accepted, while 4 is
  // refused in the bad input test.
  EXPECT_EQ(call("GET", "/v1/elements?offset=3&limit=1000").status, 200);
  EXPECT_EQ(call("GET", "/v1/elements/3/walk/1.3.6.1.2.1.1?limit=1000").status, 200);
  EXPECT_EQ(call("POST", "/v1/elements/3/profile", R"({"profile": 2})").status, 200);
}

TEST_F(RouterTest, ATokenIsAskedForWhenOneIsSet) {
  // The token has to be set before the first call; from here on, a request in this test without
  // the right Authorization value gets a 401.
  context_.token = "s3cret-token";
  struct Case {
    const char* authorization;
    int status;
  };
  // The scheme word is taken in any case, but the token must match in full. One row is a character
  // short and one a character long, so a comparison that stopped at the end of the shorter text
  // would let one of them through.
  const Case cases[] = {
      {"", 401},
      {"Bearer", 401},
      {"Bearer ", 401},
      {"Bearer s3cret-toke", 401},
      {"Bearer s3cret-tokenn", 401},
      {"Basic s3cret-token", 401},
      {"Bearer s3cret-token", 200},
      {"bearer s3cret-token", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authorization);
    const Answer got = call("GET", "/v1/elements/1", "", c.authorization);
    EXPECT_EQ(got.status, c.status) << got.text;
    if (c.status == 401) {
      EXPECT_EQ(got.header("WWW-Authenticate"), "Bearer");
      // Only the start of the token is searched for, so an answer that repeats part of it, or one
      // of the near misses sent above, fails as well.
      EXPECT_EQ(got.text.find("s3cret"), std::string::npos) << "the token is never shown";
    }
  }
  // No Authorization value is passed here, so even the health check is refused once a token is
  // set.
  EXPECT_EQ(call("GET", "/healthz").status, 401) << "every route asks for it";
}

// The table settles the results only; the time a comparison takes is not measured here.
TEST(ConstantTimeEqualsTest, ComparesWholeTexts) {
  struct Case {
    const char* given;
    const char* expected;
    bool equal;
  };
  // A text that is the beginning of the other is tried on both sides, with the empty text as the
  // extreme case, since a loop over one length alone would call such pairs equal. Case counts,
  // unlike in the scheme word of the header.
  const Case cases[] = {
      {"", "", true},         {"abc", "abc", true}, {"abc", "abd", false}, {"ab", "abc", false},
      {"abcd", "abc", false}, {"", "abc", false},   {"abc", "", false},    {"ABC", "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.given) + " / " + c.expected);
    EXPECT_EQ(constantTimeEquals(c.given, c.expected), c.equal);
  }
}

// This is a plain TEST because controlRoutes() is called without a network or a fixture.
TEST(ControlRoutesTest, RoutesAreUniqueAndUnderTheirPrefixes) {
  const std::vector<ControlRouteInfo> routes = controlRoutes();
  // With an empty list the loops below would check nothing and the test would pass, so that is
  // ruled out first.
  ASSERT_FALSE(routes.empty());
  for (size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(routes[i].method + " " + routes[i].pattern);
    EXPECT_TRUE(routes[i].pattern == "/healthz" || routes[i].pattern == "/metrics" ||
                routes[i].pattern.starts_with("/v1/"));
    // Comparing each route only with those before it covers each pair once: for three routes the
    // pairs are 1-0, 2-0 and 2-1. The same pattern may appear again under another method; only the
    // two together must be unique.
    for (size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(routes[j].method == routes[i].method && routes[j].pattern == routes[i].pattern);
    }
  }
}

TEST_F(RouterTest, AnAnswerLongerThanTheFloorIsHeldUnderTheBudgetOr507) {
  // The budget is shared by the whole process. Clearing it first matters because the count of
  // refusals below is expected to be exactly 1.
  memoryBudget().reset();
  ASSERT_EQ(call("POST", "/v1/elements/1/profile", R"({"profile": 2})").status, 200);
  const std::string walk = "/v1/elements/1/walk/1.3.6.1.4.1.7431.1.2.2?limit=1000";
  const Answer whole = call("GET", walk);
  ASSERT_EQ(whole.status, 200);
  // Only an answer longer than kUnreservedAnswer is charged to the budget. If the walk became
  // shorter than that, the limits below would test nothing, so the test stops here.
  ASSERT_GT(whole.text.size(), kUnreservedAnswer);
  // The limits are taken from the measured answer and not written as numbers, so they follow the
  // walk when its contents change. This needs the same walk to have the same length each time.
  const uint64_t length = whole.text.size();

  // One byte too few must refuse and the exact length must pass. For an answer of 5,000 bytes, a
  // limit of 4,999 gives 507 and a limit of 5,000 gives 200.
  memoryBudget().setLimit(length - 1);
  const Answer refused = call("GET", walk);
  EXPECT_EQ(refused.status, 507);
  // The refusal names the use that ran out and the limit in force, and is itself short enough to
  // be sent while the budget is too small.
  EXPECT_EQ(refused.body["use"], "answers");
  EXPECT_EQ(refused.body["memoryLimit"], length - 1);
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kAnswers), 1u);
  memoryBudget().setLimit(length);
  EXPECT_EQ(call("GET", walk).status, 200);
  // The first answer is still in scope here with its text, so the charge belongs to the serving of
  // a request and not to the copy the test keeps.
  EXPECT_EQ(memoryBudget().used(), 0u) << "given back with the answer";

  // Short answers never ask: an action and its counts, an error.
  memoryBudget().setLimit(1);
  // With a limit of one byte, almost any charge would be refused, so the 200s and the 404 show
  // that these answers were not charged.
  EXPECT_EQ(call("GET", "/v1/elements/2").status, 200);
  EXPECT_EQ(call("POST", "/v1/elements/2/profile", R"({"profile": 1})").status, 200);
  EXPECT_EQ(call("GET", "/v1/nothing").status, 404);
  // Without this, tests that run later in the same process would inherit the limit of one byte.
  memoryBudget().reset();
}

}  // namespace
}  // namespace otnsim::controltest
