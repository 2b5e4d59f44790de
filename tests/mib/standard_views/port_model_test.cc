/*
 * Holds the port model to fixed numbers: where a profile places each port and what it is called,
 * how much traffic it has carried, its optical power, and the chassis address of an element. The
 * functions get their inputs as arguments, so the tests need no setup or order. Placing a port and
 * asking for its number are inverse steps, and the place passed between them also feeds the name
 * and description writers.
 */
#include "mib/standard_views/port_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "mib/port_profiles.h"

namespace otnsim {
namespace {

TEST(PortModelTest, PortsArePlacedAndNamedByKindAndPosition) {
  struct Case {
    int32_t profile;
    int64_t number;
    const char* name;
    const char* descr;
    int32_t ifType;
  };
  // Positions restart at 1 for each kind: the OTS ports of profile 1 begin at 35, so port 38 is
  // ots4.
  const Case cases[] = {
      {1, 1, "och1", "OCh port 1", 195},  {1, 32, "och32", "OCh port 32", 195},
      {1, 33, "oms1", "OMS port 1", 196}, {1, 38, "ots4", "OTS port 4", 196},
      {1, 40, "osc2", "OSC port 2", 6},   {2, 80, "och80", "OCh port 80", 195},
      {2, 89, "ots1", "OTS port 1", 196}, {2, 103, "osc5", "OSC port 5", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortPlace place;
    ASSERT_TRUE(placePort(portProfile(c.profile), c.number, &place));
    char name[16];
    char descr[32];
    // The writer returns the length, which bounds the string, so the check does not rely on a
    // terminator.
    EXPECT_EQ(std::string(name, static_cast<size_t>(writeIfName(place, name))), c.name);
    EXPECT_EQ(std::string(descr, static_cast<size_t>(writeIfDescr(place, descr))), c.descr);
    EXPECT_EQ(ifTypeOf(place.kind), c.ifType);
    EXPECT_EQ(portNumberOf(portProfile(c.profile), place.kind, place.position), c.number);
  }
  PortPlace place;
  EXPECT_FALSE(placePort(portProfile(1), 41, &place));
  EXPECT_FALSE(placePort(portProfile(1), 0, &place));
  EXPECT_FALSE(placePort(nullptr, 1, &place));
  // Profile 1 has two OSC ports. A third yields 0, which cannot be mistaken for a port because
  // numbers start at 1.
  EXPECT_EQ(portNumberOf(portProfile(1), kOsc, 3), 0);
}

TEST(PortModelTest, OctetsAreSpeedTimesLoadTimesUptime) {
  // speed (Mb/s) * 10^6 / 8 bytes a second, load percent, ticks of 1/100 s.
  struct Case {
    PortKind kind;
    uint32_t load;
    uint32_t ticks;
    uint64_t octets;
  };
  // At full load an OTS port carries 4 * 10^12 / 8 / 100 = 5 * 10^9 octets a tick. Over the
  // largest tick count that exceeds 64 bits, and the expected result is the remainder modulo 2^64.
  const Case cases[] = {
      {kOch, 30, 100, 3'750'000'000ULL},    // 100 Gb/s at 30% for 1 s
      {kOch, 100, 1, 125'000'000ULL},       // full speed, 10 ms
      {kOsc, 30, 100, 3'750'000ULL},        // 100 Mb/s at 30%
      {kOsc, 1, 1, 1250ULL},                // 100 Mb/s at 1% for 10 ms
      {kOts, 50, 100, 250'000'000'000ULL},  // 4 Tb/s at 50%
      {kOms, 0, 1000, 0},                   // no load
      // 2.147e19 octets: the Counter64 has wrapped once.
      {kOts, 100, 0xFFFFFFFFu, 3'028'092'401'290'448'384ULL},  // 21474836475 * 10^9 - 2^64
  };
  for (const Case& c : cases) {
    EXPECT_EQ(octetsAfter(c.kind, c.load, c.ticks), c.octets) << c.kind << " " << c.ticks;
  }
}

TEST(PortModelTest, PowerLevelsVaryByHalfADbAndSensorsReadHundredthsOfAMicrowatt) {
  // The input is in hundredths of a dBm: -300 gives 10^(-0.3) = 0.50119 mW, or 50119 units of 0.01
  // uW. Powers below one unit can read 0, and +50 dBm would be 10^10 but stops at 10^9.
  EXPECT_EQ(sensorValueOf(0), 100'000);       // 1 mW
  EXPECT_EQ(sensorValueOf(-300), 50'119);     // -3 dBm = 501.19 uW
  EXPECT_EQ(sensorValueOf(1700), 5'011'872);  // +17 dBm = 50.12 mW
  EXPECT_EQ(sensorValueOf(-5000), 1);         // -50 dBm = 0.01 uW
  EXPECT_EQ(sensorValueOf(-10000), 0);
  EXPECT_EQ(sensorValueOf(5000), 1'000'000'000);  // +50 dBm: clamped
  std::set<int32_t> seen;
  for (uint32_t element = 1; element <= 50; ++element) {
    for (int64_t port = 1; port <= 103; ++port) {
      for (int32_t direction : {kTransmitDirection, kReceiveDirection}) {
        const int32_t variation = powerVariation(element, port, direction);
        ASSERT_GE(variation, -50);
        ASSERT_LE(variation, 50);
        // The same arguments must give the same variation, so repeated readings agree.
        ASSERT_EQ(variation, powerVariation(element, port, direction));
        seen.insert(variation);
      }
    }
  }
  // There are 101 possible values from -50 to 50, and 10300 samples must hit more than 90 of them.
  EXPECT_GT(seen.size(), 90u);  // spread over the whole range
  // Subtracting the port's own variation leaves the nominal level, +17 dBm for an OTS transmitter.
  EXPECT_EQ(transmitPowerCentiDbm(kOts, 3, 35) - powerVariation(3, 35, kTransmitDirection), 1700);
  EXPECT_EQ(unlinkedReceivePowerCentiDbm(kOsc, 3, 39) - powerVariation(3, 39, kReceiveDirection),
            -1300);
}

TEST(PortModelTest, ChassisAddressesCarryTheElementNumber) {
  uint8_t address[6];
  chassisAddress(0x01020304, address);
  // The element number fills the last four bytes, high byte first; four different byte values
  // expose a swapped order.
  const uint8_t expected[6] = {0x02, 0x4F, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(std::memcmp(address, expected, 6), 0);
}

}  // namespace
}  // namespace otnsim
