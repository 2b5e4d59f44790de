// The rules table of docs/events.md, row by row: each case is written from
// the table (what it says a port with these conditions shows), not from the
// code.
#include "mib/alarms/alarm_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace otnsim {
namespace {

// One bit for each alarm type, so a case can expect several at once, as kBdi | kLow does.
constexpr uint8_t kLos = PortVerdict::alarmBit(AlarmType::kLossOfSignal);
constexpr uint8_t kLow = PortVerdict::alarmBit(AlarmType::kLowReceivedPower);
constexpr uint8_t kBdi = PortVerdict::alarmBit(AlarmType::kBackwardDefect);
constexpr uint8_t kTxf = PortVerdict::alarmBit(AlarmType::kTransmitterFailure);
// In hundredths of a dBm: -12.34 dBm. A degrade in hundredths of a dB is subtracted from it
// directly, so 500 gives -1734.
constexpr int32_t kCommissioned = -1234;
constexpr int32_t kDark = kNoLightCentiDbm;

struct Case {
  std::string name;
  PortConditions in;
  // Compared as a whole mask: an alarm too many fails the case just as a missing one does.
  uint8_t alarms;
  // ifOperStatus values: 1 up, 2 down, 7 lowerLayerDown. A 0 means that the case leaves the status
  // unchecked.
  int32_t oper;
  int32_t received;  // kDark: no light
  bool txDark;
};

// Every case's port is commissioned at kCommissioned.
TEST(AlarmRulesTest, EachRowOfTheTable) {
  // Conditions not named in a case keep the defaults of PortConditions, which describe a lit,
  // healthy port, as the first case shows. The cases that set several conditions fix which one
  // wins: admin down silences the alarms and darkens the transmitter, while a lower layer down
  // still reports a failed transmitter. The pairs around a threshold fix which side the limit
  // itself belongs to: 300 below raises nothing and 301 raises kLow; 2000 below still reads -3234
  // with kLow, and 2001 counts as no light and raises kLos alone.
  const std::vector<Case> cases = {
      // name                                         conditions
      //   alarms          oper  received                txDark
      {"none of these", {}, 0, 1, kCommissioned, false},
      {"admin down, lit far end", {.adminDown = true}, 0, 2, kCommissioned, true},
      {"admin down, no light",
       {.adminDown = true, .receivesLight = false, .linkedLive = true},
       0,
       2,
       kDark,
       true},
      {"admin down suppresses a transmitter failure",
       {.adminDown = true, .transmitterFailed = true},
       0,
       2,
       kCommissioned,
       true},
      {"admin down suppresses a backward defect",
       {.adminDown = true, .linkedLive = true, .farLossOfSignal = true},
       0,
       2,
       kCommissioned,
       true},
      {"admin down wins over a lower layer",
       {.adminDown = true, .lowerLayerDown = true},
       0,
       2,
       kCommissioned,
       true},
      {"lower layer down, no light",
       {.lowerLayerDown = true, .receivesLight = false},
       0,
       7,
       kDark,
       false},
      {"lower layer down, degraded",
       {.lowerLayerDown = true, .degradeCentiDb = 500},
       0,
       7,
       kCommissioned - 500,
       false},
      {"lower layer down, far loss of signal",
       {.lowerLayerDown = true, .linkedLive = true, .farLossOfSignal = true},
       0,
       7,
       kCommissioned,
       false},
      {"lower layer down keeps the transmitter failure",
       {.lowerLayerDown = true, .transmitterFailed = true},
       kTxf,
       7,
       kCommissioned,
       true},
      {"no light", {.receivesLight = false}, kLos, 2, kDark, false},
      {"20.01 dB below", {.degradeCentiDb = 2001}, kLos, 2, kDark, false},
      {"20.00 dB below", {.degradeCentiDb = 2000}, kLow, 1, kCommissioned - 2000, false},
      {"3.01 dB below", {.degradeCentiDb = 301}, kLow, 1, kCommissioned - 301, false},
      {"3.00 dB below", {.degradeCentiDb = 300}, 0, 1, kCommissioned - 300, false},
      {"transmitter failed", {.transmitterFailed = true}, kTxf, 1, kCommissioned, true},
      {"far loss of signal",
       {.linkedLive = true, .farLossOfSignal = true},
       kBdi,
       1,
       kCommissioned,
       false},
      {"far loss of signal, degraded",
       {.degradeCentiDb = 400, .linkedLive = true, .farLossOfSignal = true},
       kBdi | kLow,
       1,
       kCommissioned - 400,
       false},
      {"far loss of signal and its own: no backward defect",
       {.receivesLight = false, .linkedLive = true, .farLossOfSignal = true},
       kLos,
       2,
       kDark,
       false},
      {"far loss of signal on a link that is not live",
       {.farLossOfSignal = true},
       0,
       1,
       kCommissioned,
       false},
      {"failed transmitter and a far loss of signal",
       {.transmitterFailed = true, .linkedLive = true, .farLossOfSignal = true},
       kTxf | kBdi,
       1,
       kCommissioned,
       true},
      {"rebooting: no alarm, dark",
       {.rebooting = true, .receivesLight = false, .transmitterFailed = true},
       0,
       0,
       kDark,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so the commissioned level goes into a copy. It is set here, once,
    // because the expected levels are computed from the same constant.
    PortConditions in = c.in;
    in.commissionedCentiDbm = kCommissioned;
    const PortVerdict verdict = judgePort(in);
    EXPECT_EQ(verdict.alarms, c.alarms);
    // A rebooting element answers nothing: its ports' states are not seen.
    if (c.oper != 0) {
      EXPECT_EQ(verdict.operStatus, c.oper);
    }
    // A case has no separate flag for a dark receiver: kDark in its received field stands for it,
    // and the level is then not compared, since only rxDark matters.
    EXPECT_EQ(verdict.rxDark, c.received == kDark);
    if (c.received != kDark) {
      EXPECT_EQ(verdict.rxCentiDbm, c.received);
    }
    // Independent of the receive side: a port with no light may still transmit, and one with a
    // failed transmitter may still receive at its full level.
    EXPECT_EQ(verdict.txDark, c.txDark);
  }
}

}  // namespace
}  // namespace otnsim
