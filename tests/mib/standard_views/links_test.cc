/*
 * Checks how a link table pairs the ports of elements, from a topology or from explicit rules, and
 * how link ends and losses are read from text. A table is installed first, with its settings,
 * first element number, element count and starting profile; an empty string means success. After
 * that farEnd can name the far port even where no port exists yet, while liveFarEnd also depends
 * on the current profile of both ends, which noteProfile updates.
 */
#include "mib/standard_views/links.h"

#include <gtest/gtest.h>

#include <string>

namespace otnsim {
namespace {

// Profile 1: OTS 35 to 38, OSC 39 and 40. Profile 2: OTS 89 to 98, OSC 99
// to 103; ports 35 to 40 are OCh there.
TEST(LinksTest, TopologiesJoinEachElementsFirstPortsToTheNextOnesSecond) {
  // Port 35 of element 11 meets port 36 of 12, and 39 meets 40 in the same way. A chain ends at
  // 14, while a ring wraps from 14 back to 11. Port 37 is neither first nor second of its kind,
  // and element 15 lies outside the table.
  struct Case {
    Topology topology;
    uint32_t element, port;
    bool linked;
    uint32_t farElement, farPort;
  };
  // Four elements numbered 11 to 14.
  const Case cases[] = {
      {Topology::kChain, 11, 35, true, 12, 36}, {Topology::kChain, 12, 36, true, 11, 35},
      {Topology::kChain, 12, 39, true, 13, 40}, {Topology::kChain, 14, 35, false, 0, 0},
      {Topology::kChain, 11, 36, false, 0, 0},  {Topology::kChain, 11, 37, false, 0, 0},
      {Topology::kRing, 14, 35, true, 11, 36},  {Topology::kRing, 11, 36, true, 14, 35},
      {Topology::kRing, 14, 39, true, 11, 40},  {Topology::kRing, 15, 35, false, 0, 0},
      {Topology::kNone, 11, 35, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.element) + ":" + std::to_string(c.port));
    LinkTable table;
    LinkSettings settings;
    settings.topology = c.topology;
    settings.topologyLossCentiDb = 850;
    ASSERT_EQ(table.install(settings, 11, 4, 1), "");
    FarEnd far;
    ASSERT_EQ(table.farEnd(c.element, c.port, &far), c.linked);
    if (!c.linked) continue;
    EXPECT_EQ(far.end.element, c.farElement);
    EXPECT_EQ(far.end.port, c.farPort);
    EXPECT_EQ(far.lossCentiDb, 850u);
    EXPECT_EQ(far.kind, c.port >= 39 ? kOsc : kOts);
  }
}

TEST(LinksTest, ARingOfOneJoinsTheElementToItself) {
  LinkTable table;
  LinkSettings settings;
  settings.topology = Topology::kRing;
  ASSERT_EQ(table.install(settings, 1, 1, 2), "");
  FarEnd far;
  // The next element after 1 is 1 again, so the first OTS, 89, meets the second, 90, and one
  // profile decides both ends.
  ASSERT_TRUE(table.liveFarEnd(1, 89, &far));
  EXPECT_EQ(far.end.element, 1u);
  EXPECT_EQ(far.end.port, 90u);
}

TEST(LinksTest, ALinkIsLiveWhileBothEndsServeThePortOfItsKind) {
  LinkTable table;
  LinkSettings settings;
  // One rule serves both directions: it is looked up below from 1:37 and from 2:38. The loss is in
  // hundredths of a dB, so 650 is 6.5 dB.
  settings.rules.push_back({{1, 37}, {2, 38}, 650, "f:1"});
  ASSERT_EQ(table.install(settings, 1, 2, 0), "");
  FarEnd far;
  // Both start at profile 0: no port exists yet.
  EXPECT_TRUE(table.farEnd(1, 37, &far));
  EXPECT_FALSE(table.liveFarEnd(1, 37, &far));
  table.noteProfile(1, 1);
  // Element 2 is still at profile 0, and one end with a port is not enough.
  EXPECT_FALSE(table.liveFarEnd(1, 37, &far));
  table.noteProfile(2, 1);
  ASSERT_TRUE(table.liveFarEnd(1, 37, &far));
  EXPECT_EQ(far.end.element, 2u);
  EXPECT_EQ(far.end.port, 38u);
  EXPECT_EQ(far.lossCentiDb, 650u);
  ASSERT_TRUE(table.liveFarEnd(2, 38, &far));
  EXPECT_EQ(far.end.port, 37u);
  // At profile 2 port 38 is an OCh: the link is down from both sides.
  table.noteProfile(2, 2);
  EXPECT_FALSE(table.liveFarEnd(1, 37, &far));
  EXPECT_FALSE(table.liveFarEnd(2, 38, &far));
  EXPECT_EQ(table.profileOf(2), 2);
  EXPECT_EQ(table.profileOf(3), 0);
  table.noteProfile(99, 1);  // outside the table: ignored
}

TEST(LinksTest, LinkEndsAndLossesParse) {
  LinkEnd end;
  // The largest accepted values: 32 bits for the element, 16 for the port. One more in either
  // place must be refused, not wrapped to a small number.
  EXPECT_TRUE(parseLinkEnd("4294967295:65535", &end));
  EXPECT_EQ(end.element, 4294967295u);
  EXPECT_EQ(end.port, 65535u);
  for (const char* bad : {"", ":", "1:", ":1", "0:1", "1:0", "1:65536", "4294967296:1", "1:2:3",
                          "a:1", "1:-1", "1 :2", "+1:2"}) {
    EXPECT_FALSE(parseLinkEnd(bad, &end)) << bad;
  }
  struct Loss {
    const char* text;
    bool ok;
    uint32_t centiDb;
  };
  // Accepted losses run from 0 to 100 dB with at most two decimals and digits on both sides of a
  // point. A single decimal counts tenths, so 7.5 gives 750 and 0.05 gives 5.
  const Loss losses[] = {{"0", true, 0},      {"10", true, 1000},   {"7.5", true, 750},
                         {"0.05", true, 5},   {"100", true, 10000}, {"100.00", true, 10000},
                         {"100.1", false, 0}, {"101", false, 0},    {"1.", false, 0},
                         {".5", false, 0},    {"1.234", false, 0},  {"-1", false, 0},
                         {"1e1", false, 0},   {"", false, 0}};
  for (const Loss& loss : losses) {
    // 12345 is above the largest valid result, 10000, so a parser that succeeds without storing a
    // value is noticed.
    uint32_t centiDb = 12345;
    EXPECT_EQ(parseLossDb(loss.text, &centiDb), loss.ok) << loss.text;
    if (loss.ok) {
      EXPECT_EQ(centiDb, loss.centiDb) << loss.text;
    }
  }
}

}  // namespace
}  // namespace otnsim
