// The objects of an element through the API: reads, walks, Sets with their
// errors, and overrides as the SNMP operations serve them.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "state/memory_budget.h"
#include "state/override_map.h"

namespace otnsim::controltest {
namespace {

using mibtest::Arcs;

// The body a PUT sends for a string: the value is an object with only "text". An answer also has
// "hex", so what is read back is compared with served() instead.
Json text(const std::string& bytes) {
  Json value;
  value["type"] = "OCTET STRING";
  value["value"]["text"] = bytes;
  return value;
}

// The same text as an answer gives it: hex, and the text (printable here).
Json served(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // The bytes are taken as unsigned, because a negative char would shift to a negative index into
  // kHex. The high digit comes first: 'e' (0x65) gives "65".
  for (unsigned char byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  Json value;
  value["type"] = "OCTET STRING";
  value["value"]["hex"] = hex;
  value["value"]["text"] = bytes;
  return value;
}

// The caller names the type because INTEGER, Gauge32 and TimeTicks all carry a plain number, and a
// PUT with the wrong one of them is refused.
Json number(const char* type, int64_t value) {
  Json out;
  out["type"] = type;
  out["value"] = value;
  return out;
}

// The last arc is the instance. kSystem is the subtree above it, so a GetNext from kSystem lands
// on sysDescr.0.
const Arcs kSysDescr0 = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const Arcs kSystem = {1, 3, 6, 1, 2, 1, 1};

class ObjectsTest : public ControlTest {
 protected:
  // `elements` is a number, a range such as "2-3", or "all". Sets and overrides share this one
  // route, and the answer's "action" tells which of them was done.
  Answer put(const std::string& elements, const std::string& oid, const Json& value) {
    return call("PUT", "/v1/elements/" + elements + "/objects/" + oid, dumpJson(value));
  }
};

TEST_F(ObjectsTest, AGetAnswersWhatTheElementServesAndNamesTheException) {
  // The mibtest helpers read whichever element is current, so element 2 is made current for the
  // direct read that the API's answer is compared with.
  ElementScope scope(element(2));
  // Two hex digits stand for each byte, hence twice the length.
  EXPECT_EQ(value(2, kSysDescr)["value"]["hex"].get<std::string>().size(),
            2 * mibtest::getOne(kSysDescr0).bytes.size());
  // sysDescr exists but has only instance 0, so instance 1 is noSuchInstance. The next name
  // belongs to no object at all and is noSuchObject.
  const Answer missing = call("GET", "/v1/elements/2/objects/1.3.6.1.2.1.1.1.1");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["exception"], "noSuchInstance");
  EXPECT_EQ(call("GET", "/v1/elements/2/objects/1.3.6.1.2.1.99.0").body["exception"],
            "noSuchObject");
  EXPECT_EQ(call("GET", std::string("/v1/elements/2/objects/") + kPortName35).body["exception"],
            "noSuchInstance")
      << "no port before a profile is selected";
}

TEST_F(ObjectsTest, AWalkInPagesGivesTheInstancesAGetNextWalkGives) {
  mibtest::Walk expected;
  {
    ElementScope scope(element(1));
    expected = mibtest::walk(kSystem);
  }
  std::vector<std::string> names;
  std::string next;
  int pages = 0;
  // The cap ends the loop should "next" never become null. The walk would then come out too long
  // and fail the size check below.
  while (pages++ < 100) {
    // The first request has no "next"; each later one passes on the value the page before it gave.
    // The end is a null "next", not a short page.
    const Answer page = call("GET", "/v1/elements/1/walk/1.3.6.1.2.1.1?limit=4" +
                                        (next.empty() ? std::string() : "&next=" + next));
    ASSERT_EQ(page.status, 200) << page.text;
    EXPECT_LE(page.body["objects"].size(), 4u);
    for (const Json& object : page.body["objects"]) names.push_back(object["oid"]);
    if (page.body["next"].is_null()) break;
    next = page.body["next"];
  }
  // The sizes must agree before the loop below may index both lists with one counter.
  ASSERT_EQ(names.size(), expected.bindings.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], mibtest::dotted(expected.bindings[i].name));
  }
}

TEST_F(ObjectsTest, APutOnAWritableObjectIsASetWithTheSetsErrors) {
  struct Case {
    const char* oid;
    Json value;
    int status;
    const char* errorStatus;  // nullptr: accepted
  };
  // The cases run in order on the same element, so a refused one must leave what an accepted one
  // before it wrote. After the loop sysName is still "east-1" and the trap setting still 2.
  // snmpSetSerialNo starts at 0: 5 does not match it and is inconsistent, while 0 matches and
  // moves it on to 1.
  const Case cases[] = {
      {kSysName, text("east-1"), 200, nullptr},
      {kSysName, text(std::string(128, 'a')), 400, "badValue"},
      {kSysName, text("bad\rtext"), 400, "badValue"},
      {kEnableAuthenTraps, number("INTEGER", 2), 200, nullptr},
      {kEnableAuthenTraps, number("INTEGER", 3), 400, "wrongValue"},
      {kSetSerialNo, number("INTEGER", 5), 409, "inconsistentValue"},
      {kSetSerialNo, number("INTEGER", 0), 200, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oid) + " " + dumpJson(c.value));
    const Answer got = put("1", c.oid, c.value);
    EXPECT_EQ(got.status, c.status) << got.text;
    // The action is named for refused Sets as well as for accepted ones.
    EXPECT_EQ(got.body["action"], "set");
    if (c.errorStatus != nullptr) {
      EXPECT_EQ(got.body["errorStatus"], c.errorStatus) << got.text;
      EXPECT_EQ(got.body["changed"], 0);
    }
  }
  EXPECT_EQ(value(1, kSysName), served("east-1"));
  EXPECT_EQ(value(1, kEnableAuthenTraps), number("INTEGER", 2));
  EXPECT_EQ(element(1).snmpSetSerialNo, 1) << "TestAndIncr as over SNMP";
  EXPECT_EQ(element(1).counters.snmpInPkts, 0u) << "no counter moves";
  EXPECT_EQ(element(2).texts, nullptr) << "element 2 is untouched";
}

TEST_F(ObjectsTest, AnOverrideIsServedToGetGetNextAndGetBulkUntilDeleted) {
  const Json replaced = served("a simulated shelf");
  const Answer got = put("2-3", kSysDescr, text("a simulated shelf"));
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_EQ(got.body["action"], "override");
  EXPECT_EQ(got.body["changed"], 2);
  for (uint32_t number : {2u, 3u}) {
    ElementScope scope(element(number));
    EXPECT_EQ(mibtest::getOne(kSysDescr0).bytes, "a simulated shelf");
    // The override must also turn up when the walk arrives at the object, not only when it is
    // asked for by its exact name.
    EXPECT_EQ(mibtest::getNext(kSystem).bytes, "a simulated shelf");
    PduPtr bulk = mibtest::request(pduType::kGetBulkRequest, {{kSystem, mibtest::nullValue()}});
    // A GetBulk request carries max-repetitions in the place where other PDUs have the error
    // index.
    bulk->errorIndex = 2;  // max-repetitions
    PduPtr response = newPdu(pduType::kResponse);
    handleGetBulk(*bulk, response.get(), mibtest::kFullView);
    EXPECT_EQ(mibtest::collect(*response).bindings.at(0).bytes, "a simulated shelf");
  }
  EXPECT_EQ(value(2, kSysDescr), replaced);
  EXPECT_NE(value(1, kSysDescr), replaced);
  EXPECT_EQ(element(1).overrides, nullptr) << "an element without overrides holds no map";

  // Generated and placeholder values can be overridden too; the type must
  // be the object's.
  EXPECT_EQ(put("2", kSysUpTime, number("TimeTicks", 4242)).status, 200);
  EXPECT_EQ(value(2, kSysUpTime), number("TimeTicks", 4242));
  // Both types are plain numbers, yet the override is refused: the type is compared, not just the
  // kind of value.
  EXPECT_EQ(put("2", kSysUpTime, number("Gauge32", 1)).status, 400);

  // "all" covers element 1 too, which has no override. It is neither an error nor part of the
  // count, so 2 are removed.
  const Answer removed = call("DELETE", std::string("/v1/elements/all/objects/") + kSysDescr);
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.body["removed"], 2);
  EXPECT_NE(value(2, kSysDescr), replaced);
  EXPECT_NE(element(2).overrides, nullptr) << "sysUpTime is still overridden";
  EXPECT_EQ(element(3).overrides, nullptr);
  EXPECT_EQ(call("DELETE", std::string("/v1/elements/2/objects/") + kSysUpTime).body["removed"], 1);
  // The map goes with its last override. Element 2 kept its map while sysUpTime was overridden and
  // loses it only now.
  EXPECT_EQ(element(2).overrides, nullptr);
}

TEST_F(ObjectsTest, EachElementOfARangeNeedsTheInstance) {
  // Column 1 of the all-ports table is read-only (an override), column 10
  // read-write (a Set); element 2 serves no port.
  const std::string portNumber35 = "1.3.6.1.4.1.7431.1.2.1.2.1.1.35";
  // Only element 1 gets a profile and with it ports, so a range of 1-2 succeeds on its first
  // element and fails on its second.
  ASSERT_EQ(call("POST", "/v1/elements/1/profile", R"({"profile": 1})").status, 200);
  const Answer overridden = put("1-2", portNumber35, number("Gauge32", 99));
  EXPECT_EQ(overridden.status, 404) << overridden.text;
  EXPECT_EQ(overridden.body["number"], 2);
  EXPECT_EQ(overridden.body["exception"], "noSuchInstance");
  // A failure does not undo the elements before it: the answer is 404 for element 2, while element
  // 1 keeps its new value.
  EXPECT_EQ(overridden.body["changed"], 1);
  EXPECT_EQ(overridden.body["failed"], 1);
  EXPECT_EQ(value(1, portNumber35), number("Gauge32", 99));

  const Answer set = put("1-2", kPortName35, text("west"));
  EXPECT_EQ(set.status, 404) << set.text;
  // The same missing port is reported as a Set error here, where the override above named an
  // exception.
  EXPECT_EQ(set.body["errorStatus"], "noCreation");
  EXPECT_EQ(set.body["changed"], 1);
  EXPECT_EQ(value(1, kPortName35), served("west"));
  EXPECT_EQ(put("1", kTotalPorts, number("INTEGER", 7)).status, 200);
  EXPECT_EQ(value(1, kTotalPorts), number("INTEGER", 7));
}

// Overrides under the process's memory budget.
class OverrideBudgetTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    memoryBudget().reset();
  }
  void TearDown() override {
    memoryBudget().setLimit(0);
    ObjectsTest::TearDown();
  }

  // What one override of sysDescr.0 with `bytes` holds.
  static uint64_t sysDescrOverride(const std::string& bytes) {
    // Measured with the function overrideMemory() itself, so the tests can set a limit exact to
    // the byte without knowing how the map stores a value.
    OverrideValue stored;
    stored.tag = tag::kOctetString;
    stored.bytes.assign(bytes.begin(), bytes.end());
    return overrideMemory(std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 1, 1, 0}, stored);
  }
};

TEST_F(OverrideBudgetTest, AnOverrideWithNoRoomIs507NamingTheLimitAndChangesNothing) {
  const Json original = value(1, kSysDescr);
  // One byte less than the override needs, the largest limit that still refuses it.
  memoryBudget().setLimit(sysDescrOverride("shelf") - 1);
  const Answer refused = put("1", kSysDescr, text("shelf"));
  EXPECT_EQ(refused.status, 507) << refused.text;
  const std::string error = refused.body["error"];
  EXPECT_NE(
      error.find("memory limit (" + std::to_string(sysDescrOverride("shelf") - 1) + " bytes)"),
      std::string::npos)
      << error;
  EXPECT_NE(error.find("overrides"), std::string::npos) << error;
  EXPECT_EQ(refused.body["use"], "overrides");
  EXPECT_EQ(refused.body["memoryLimit"], sysDescrOverride("shelf") - 1);
  EXPECT_EQ(refused.body["number"], 1);
  EXPECT_EQ(refused.body["changed"], 0);
  EXPECT_EQ(refused.body["action"], "override");
  EXPECT_EQ(value(1, kSysDescr), original);
  EXPECT_EQ(element(1).overrides, nullptr) << "no empty map is left behind";
  EXPECT_EQ(memoryBudget().used(), 0u);
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kOverrides), 1u);
  EXPECT_EQ(put("1", kSysName, text("a Set is no override")).status, 200);
}

TEST_F(OverrideBudgetTest, ARangeStopsWhereTheBudgetRefusesAndFreedRoomServesAgain) {
  const uint64_t each = sysDescrOverride("shelf");
  // Room for two and a half overrides: elements 1 and 2 fit and element 3 is refused, with half an
  // override's room to spare.
  memoryBudget().setLimit(2 * each + each / 2);
  const Json original = value(3, kSysDescr);
  const Answer range = put("all", kSysDescr, text("shelf"));
  EXPECT_EQ(range.status, 507) << range.text;
  EXPECT_EQ(range.body["elements"], 3);
  EXPECT_EQ(range.body["changed"], 2);
  EXPECT_EQ(range.body["failed"], 1);
  EXPECT_EQ(range.body["number"], 3);
  EXPECT_EQ(value(2, kSysDescr), served("shelf"));
  EXPECT_EQ(value(3, kSysDescr), original);
  EXPECT_EQ(memoryBudget().used(MemoryUse::kOverrides), 2 * each);

  // A replacement no longer than the value it replaces needs no more room.
  EXPECT_EQ(put("1-2", kSysDescr, text("rack")).status, 200);
  // "rack" is a byte shorter than "shelf", and the difference goes back to the budget at once.
  EXPECT_EQ(memoryBudget().used(MemoryUse::kOverrides), 2 * sysDescrOverride("rack"));

  const Answer removed = call("DELETE", std::string("/v1/elements/all/objects/") + kSysDescr);
  EXPECT_EQ(removed.body["removed"], 2);
  EXPECT_EQ(memoryBudget().used(), 0u);
  EXPECT_EQ(put("3", kSysDescr, text("shelf")).status, 200) << "deleted, the room is free";
  // Still the one refusal from element 3: neither the replacement nor the last PUT added another.
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kOverrides), 1u);
}

}  // namespace
}  // namespace otnsim::controltest
