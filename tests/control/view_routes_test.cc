// The standard views per element through the control API, and the links
// list, over a registry that carries every view's rows as it does when the
// control API is configured.
#include <gtest/gtest.h>

#include <string>

#include "control_fixture.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/standard_views.h"

namespace otnsim::controltest {
namespace {

// One probe object from each of the interfaces, entity and LLDP views, used to tell which views an
// element serves.
constexpr char kIfNumber[] = "1.3.6.1.2.1.2.1.0";
constexpr char kEntPhysicalName1[] = "1.3.6.1.2.1.47.1.1.1.1.7.1";
constexpr char kLldpLocChassisId[] = "1.0.8802.1.1.2.1.3.2.0";

// Runs a ring of three elements at profile 1 with no view enabled by default, so a test sees a
// view only after it sets one on an element.
class ViewRoutesTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    configureStandardViews(0, kDefaultTrafficLoad, true);
    useRegistry(mibRegistryWithViews(registeredStandardViews()));
    sortRegistry();
    ASSERT_EQ(buildStandardViewIndexes(), 0);
    LinkSettings links;
    links.topology = Topology::kRing;
    // The two ends are element and port, here 1:37 and 3:38. The loss is in hundredths of a dB:
    // 750 is answered as 7.5 in the links list.
    links.rules.push_back({{1, 37}, {3, 38}, 750, "test:1"});
    ASSERT_EQ(processLinks.install(links, 1, 3, 1), "");
    ASSERT_EQ(call("POST", "/v1/elements/all/profile", R"({"profile": 1})").status, 200);
  }
  void TearDown() override {
    // The links and the view configuration belong to the process, not to the fixture object, so
    // they are put back here or the next test would inherit them.
    processLinks.clear();
    configureStandardViews(0, kDefaultTrafficLoad);
    ControlTest::TearDown();
  }

  // What GET .../objects/OID answers: 200, or the exception of a 404.
  std::string typeOf(uint32_t number, const std::string& oid) {
    // If the body has no "exception" member the raw text is returned, so some other failure shows
    // up in the assertion message instead of passing for a known exception.
    const Answer got = call("GET", "/v1/elements/" + std::to_string(number) + "/objects/" + oid);
    return got.status == 200 ? "found" : got.body.value("exception", got.text);
  }
};

TEST_F(ViewRoutesTest, EachElementServesTheViewsItsSettingsName) {
  // The process's none: no view anywhere.
  for (const char* oid : {kIfNumber, kEntPhysicalName1, kLldpLocChassisId}) {
    EXPECT_EQ(typeOf(1, oid), "noSuchObject") << oid;
  }
  ASSERT_EQ(call("PUT", "/v1/elements/2-3/settings", R"({"standardViews": "if,lldp"})").status,
            200);
  // This replaces the list that the range 2-3 just received; it does not add to it. Element 3
  // therefore loses if and lldp, while element 2 keeps them.
  ASSERT_EQ(call("PUT", "/v1/elements/3/settings", R"({"standardViews": "sensor"})").status, 200);
  struct Case {
    uint32_t element;
    const char* oid;
    bool served;
  };
  const Case cases[] = {
      {1, kIfNumber, false},
      {1, kLldpLocChassisId, false},
      {2, kIfNumber, true},
      {2, kLldpLocChassisId, true},
      {2, kEntPhysicalName1, false},
      {3, kIfNumber, false},
      {3, kEntPhysicalName1, true},  // sensor brings entity
      {3, "1.3.6.1.2.1.99.1.1.1.4.2035", true},
  };
  for (const Case& c : cases) {
    // Only noSuchObject counts as not served, so the check is about the view being present and not
    // about the value it holds.
    EXPECT_EQ(typeOf(c.element, c.oid) != "noSuchObject", c.served) << c.element << " " << c.oid;
  }
  EXPECT_EQ(value(2, kIfNumber)["value"], 40);
  // The setting reads back with its dependency written out: "sensor" was sent, "entity,sensor" is
  // stored.
  EXPECT_EQ(call("GET", "/v1/elements/3/settings").body["standardViews"], "entity,sensor");
  // A walk of element 1 finds nothing under the interfaces group; element 2's
  // does.
  const Answer hidden = call("GET", "/v1/elements/1/walk/1.3.6.1.2.1.2?limit=1");
  ASSERT_EQ(hidden.status, 200);
  EXPECT_EQ(hidden.body["objects"], Json::array()) << hidden.text;
  const Answer shown = call("GET", "/v1/elements/2/walk/1.3.6.1.2.1.2?limit=1");
  ASSERT_EQ(shown.body["objects"].size(), 1u) << shown.text;
}

TEST_F(ViewRoutesTest, ABadViewListChangesNothingAndNamesTheWords) {
  // In turn: an unknown word, a repeated word, a value that is not a string, an empty list, and a
  // valid list beside a bad second setting. The last shows that a request is applied whole or not
  // at all, as "all" must not take effect.
  for (const char* body : {R"({"standardViews": "if,bgp"})", R"({"standardViews": "if,if"})",
                           R"({"standardViews": 3})", R"({"standardViews": ""})",
                           R"({"standardViews": "all", "bulkOverflow": "some"})"}) {
    const Answer answer = call("PUT", "/v1/elements/1/settings", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(call("GET", "/v1/elements/1/settings").body["standardViews"], "none") << body;
    // The last body fails on bulkOverflow, not on the view list, so its message need not name the
    // view words.
    if (std::string(body).find("bulkOverflow") == std::string::npos) {
      EXPECT_NE(answer.text.find("if, entity, sensor, lldp"), std::string::npos) << answer.text;
    }
  }
}

TEST_F(ViewRoutesTest, LinksArePagedWithTheirEndsLossAndState) {
  // Ring of three at profile 1: element k's OTS 35 and OSC 39 meet element
  // k + 1's OTS 36 and OSC 40; the link line joins 1:37 and 3:38.
  struct Want {
    uint32_t a, aPort, b, bPort;
    const char* kind;
    double loss;
  };
  // The order matters, as links are compared by index and ids must run from 1 without gaps: first
  // the two ring links of each element, then the configured link line.
  const Want want[] = {{1, 35, 2, 36, "ots", 10}, {1, 39, 2, 40, "osc", 10},
                       {2, 35, 3, 36, "ots", 10}, {2, 39, 3, 40, "osc", 10},
                       {3, 35, 1, 36, "ots", 10}, {3, 39, 1, 40, "osc", 10},
                       {1, 37, 3, 38, "ots", 7.5}};
  Json links = Json::array();
  std::string target = "/v1/links?limit=3";
  // Seven links at three a page need three requests. The cap of five ends the loop even if "next"
  // never becomes null, and the size check after it then fails.
  for (int pages = 0; pages < 5; ++pages) {
    const Answer page = call("GET", target);
    ASSERT_EQ(page.status, 200) << page.text;
    EXPECT_LE(page.body["links"].size(), 3u);
    for (const Json& link : page.body["links"]) links.push_back(link);
    if (page.body["next"].is_null()) break;
    target = "/v1/links?limit=3&offset=" + std::to_string(page.body["next"].get<uint32_t>());
  }
  ASSERT_EQ(links.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Json& link = links[i];
    EXPECT_EQ(link["id"], i + 1);
    EXPECT_EQ(link["a"]["element"], want[i].a);
    EXPECT_EQ(link["a"]["port"], want[i].aPort);
    EXPECT_EQ(link["b"]["element"], want[i].b);
    EXPECT_EQ(link["b"]["port"], want[i].bPort);
    EXPECT_EQ(link["kind"], want[i].kind);
    EXPECT_EQ(link["lossDb"].get<double>(), want[i].loss);
    EXPECT_EQ(link["state"], "live") << link;
    EXPECT_FALSE(link.contains("reason"));
  }
  // Element 3 at profile 2: ports 35-40 are OCh there, so every link that
  // ends on it goes inactive, naming that end.
  ASSERT_EQ(call("POST", "/v1/elements/3/profile", R"({"profile": 2})").status, 200);
  const Answer after = call("GET", "/v1/links?limit=1000");
  ASSERT_EQ(after.body["links"].size(), std::size(want));
  for (const Json& link : after.body["links"]) {
    // Only links 1 and 2, between elements 1 and 2, stay live. The other five have an end on
    // element 3, including those from 3 back to 1.
    const bool onThree = link["a"]["element"] == 3 || link["b"]["element"] == 3;
    EXPECT_EQ(link["state"], onThree ? "inactive" : "live") << link;
    if (onThree) {
      const std::string reason = link["reason"].get<std::string>();
      // rfind with position 0 tests for a prefix, so the reason must open with the end on element
      // 3, whichever side of the link it is.
      EXPECT_EQ(reason.rfind("port 3:", 0), 0u) << reason;
      EXPECT_NE(reason.find("profile 2"), std::string::npos) << reason;
    }
  }
  // An offset equal to the count, 7, gives an empty page, while one beyond it is an error.
  // Likewise a limit of 1000 was accepted above and 1001 is refused.
  EXPECT_EQ(call("GET", "/v1/links?offset=8").status, 400);
  EXPECT_EQ(call("GET", "/v1/links?limit=1001").status, 400);
  EXPECT_EQ(call("GET", "/v1/links?offset=7").body["links"], Json::array());
}

}  // namespace
}  // namespace otnsim::controltest
