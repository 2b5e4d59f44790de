#include "mib/port_profiles.h"

#include <array>
#include <cstddef>
#include <tuple>

namespace otnsim {
namespace {

// Every record of both profiles serves this date text.
constexpr char kDateText[] = "20000101000000";
// GBK of the two words of a port name: "号" (number) and "端口" (port).
constexpr char kNumberWord[] = "\xBA\xC5";
constexpr char kPortWord[] = "\xB6\xCB\xBF\xDA";

constexpr const char* kindName(PortKind kind) {
  switch (kind) {
    case kOch:
      return "och";
    case kOms:
      return "oms";
    case kOts:
      return "ots";
    case kOsc:
      return "osc";
  }
  return "";
}

// The fields every record shares, the global number, and the name: the two
// digits of the port's position within its kind, "号", the kind in lower
// case, "端口" ("01号och端口", 11 bytes).
constexpr PortRecord commonRecord(PortKind kind, uint32_t portNumber, uint32_t position) {
  PortRecord record;
  record.attr2 = 1;
  record.portNumber = portNumber;
  record.portKind = kind;
  record.attr4 = 2;
  record.attr5 = 1;
  record.attr11 = 1;
  TextWriter(record.dateText).put(kDateText);
  TextWriter(record.portName)
      .putTwoDigits(position)
      .put(kNumberWord)
      .put(kindName(kind))
      .put(kPortWord);
  return record;
}

// A run of consecutive OCh ports. The i-th port of the run (from 0) has the
// codeText `head`, the two digits of first + i, then `tail`.
struct OchRun {
  int32_t ports;
  const char* head;
  uint32_t first;
  const char* tail;
  int32_t attr7;
  int32_t attr8;
};

template <size_t N>
constexpr size_t runPorts(const OchRun (&runs)[N]) {
  size_t total = 0;
  for (const OchRun& run : runs) total += static_cast<size_t>(run.ports);
  return total;
}

// OCh ports come in groups of eight. At position k (1 to 8) of group g (from
// 0): extra4 = k; extra3 = 16 for k up to 6 and 1 after it in group 0, else 0;
// extra5 = 1 in group 0, 2 in group 1, 3 from group 2 on.
template <const auto& kRuns>
constexpr auto makeOchRecords(uint32_t firstPort) {
  std::array<PortRecord, runPorts(kRuns)> records{};
  uint32_t i = 0;
  for (const OchRun& run : kRuns) {
    for (int32_t j = 0; j < run.ports; ++j, ++i) {
      PortRecord& record = records[i];
      record = commonRecord(kOch, firstPort + i, i + 1);
      TextWriter(record.codeText)
          .put(run.head)
          .putTwoDigits(run.first + static_cast<uint32_t>(j))
          .put(run.tail);
      record.attr7 = run.attr7;
      record.attr8 = run.attr8;
      uint32_t group = i / 8;
      uint32_t k = i % 8 + 1;
      record.extra4 = k;
      record.extra3 = group == 0 ? (k <= 6 ? 16 : 1) : 0;
      record.extra5 = group == 0 ? 1 : group == 1 ? 2 : 3;
    }
  }
  return records;
}

struct OmsRow {
  const char* codeText;
  int32_t attr7;
  int32_t attr8;
  uint32_t extra3;
};

template <size_t N>
constexpr std::array<PortRecord, N> makeOmsRecords(const OmsRow (&rows)[N], uint32_t firstPort) {
  std::array<PortRecord, N> records{};
  for (uint32_t i = 0; i < N; ++i) {
    records[i] = commonRecord(kOms, firstPort + i, i + 1);
    TextWriter(records[i].codeText).put(rows[i].codeText);
    records[i].attr7 = rows[i].attr7;
    records[i].attr8 = rows[i].attr8;
    records[i].extra3 = rows[i].extra3;
  }
  return records;
}

// extra3 and extra4 are 0 in every OTS record.
struct OtsRow {
  const char* codeText;
  int32_t attr7;
  int32_t attr8;
  uint32_t extra5;
};

template <size_t N>
constexpr std::array<PortRecord, N> makeOtsRecords(const OtsRow (&rows)[N], uint32_t firstPort) {
  std::array<PortRecord, N> records{};
  for (uint32_t i = 0; i < N; ++i) {
    records[i] = commonRecord(kOts, firstPort + i, i + 1);
    TextWriter(records[i].codeText).put(rows[i].codeText);
    records[i].attr7 = rows[i].attr7;
    records[i].attr8 = rows[i].attr8;
    records[i].extra5 = rows[i].extra5;
  }
  return records;
}

// attr8 is 3 and extra3 is 1510 in every OSC record.
struct OscRow {
  const char* codeText;
  int32_t attr7;
};

template <size_t N>
constexpr std::array<PortRecord, N> makeOscRecords(const OscRow (&rows)[N], uint32_t firstPort) {
  std::array<PortRecord, N> records{};
  for (uint32_t i = 0; i < N; ++i) {
    records[i] = commonRecord(kOsc, firstPort + i, i + 1);
    TextWriter(records[i].codeText).put(rows[i].codeText);
    records[i].attr7 = rows[i].attr7;
    records[i].attr8 = 3;
    records[i].extra3 = 1510;
  }
  return records;
}

template <typename Records>
constexpr int32_t countOf(const Records&) {
  return static_cast<int32_t>(std::tuple_size_v<Records>);
}

// clang-format off

// Profile 1: 40 ports, OCh 1-32, OMS 33-34, OTS 35-38, OSC 39-40.
constexpr OchRun kProfile1Och[] = {
    // ports head      first tail  attr7 attr8     codeTexts
    {8,     "0102",   10,   "00", 1,    1},    // 01021000 .. 01021700
    {4,     "010203", 5,    "",   1,    2},    // 01020305 .. 01020308
    {4,     "010205", 5,    "",   1,    2},    // 01020505 .. 01020508
    {8,     "010201", 1,    "",   2,    1},    // 01020101 .. 01020108
    {8,     "010207", 1,    "",   2,    2},    // 01020701 .. 01020708
};
constexpr OmsRow kProfile1Oms[] = {
    // codeText   attr7 attr8 extra3
    {"02010900",  2,    1,    0},
    {"02030100",  2,    2,    1},
};
constexpr OtsRow kProfile1Ots[] = {
    // codeText   attr7 attr8 extra5
    {"01011100",  2,    1,    2},
    {"01011100",  2,    2,    2},
    {"01010900",  2,    1,    1},
    {"01010700",  2,    2,    1},
};
constexpr OscRow kProfile1Osc[] = {
    // codeText   attr7
    {"01011600",  2},
    {"0101??00",  2},
};

// Profile 2: 103 ports, OCh 1-80, OMS 81-88, OTS 89-98, OSC 99-103.
constexpr OchRun kProfile2Och[] = {
    // ports head      first tail  attr7 attr8     codeTexts
    {8,     "0103",   1,    "00", 1,    1},    // 01030100 .. 01030800
    {4,     "020101", 5,    "",   1,    2},    // 02010105 .. 02010108
    {4,     "020103", 5,    "",   1,    2},    // 02010305 .. 02010308
    {8,     "020109", 1,    "",   2,    1},
    {8,     "020301", 1,    "",   2,    2},
    {8,     "020111", 1,    "",   3,    1},
    {8,     "020303", 1,    "",   3,    2},
    {8,     "020113", 1,    "",   4,    1},
    {8,     "020305", 1,    "",   4,    2},
    {8,     "020115", 1,    "",   5,    1},
    {8,     "020307", 1,    "",   5,    2},
};
constexpr OmsRow kProfile2Oms[] = {
    // codeText   attr7 attr8 extra3
    {"02010900",  2,    1,    0},
    {"02030100",  2,    2,    1},
    {"02011100",  3,    1,    0},
    {"02030300",  3,    2,    1},
    {"02011300",  4,    1,    0},
    {"02030500",  4,    2,    1},
    {"02011500",  5,    1,    0},
    {"02030700",  5,    2,    1},
};
constexpr OtsRow kProfile2Ots[] = {
    // codeText   attr7 attr8 extra5
    {"01020300",  2,    1,    2},
    {"01020300",  2,    2,    2},
    {"01010100",  2,    1,    1},
    {"01010300",  2,    2,    1},
    {"01010500",  3,    1,    1},
    {"01010700",  3,    2,    1},
    {"01010900",  4,    1,    1},
    {"01011100",  4,    2,    1},
    {"01011300",  5,    1,    1},
    {"01011500",  5,    2,    1},
};
constexpr OscRow kProfile2Osc[] = {
    // codeText   attr7
    {"01021100",  2},
    {"01021?00",  2},
    {"01021200",  3},
    {"01021300",  4},
    {"01021400",  5},
};

// clang-format on

// Each kind's ports follow the previous kind's, and the total is their sum.
template <typename Records>
constexpr uint32_t after(uint32_t firstPort, const Records& records) {
  return firstPort + static_cast<uint32_t>(countOf(records));
}

template <typename Och, typename Oms, typename Ots, typename Osc>
constexpr PortProfile makeProfile(const Och& och, const Oms& oms, const Ots& ots, const Osc& osc) {
  return {
      .totalPorts = countOf(och) + countOf(oms) + countOf(ots) + countOf(osc),
      .subIndexCountA = 16,
      .subIndexCountB = 1,
      .kinds = {{countOf(och), och.data(), static_cast<int32_t>(och[0].portNumber)},
                {countOf(oms), oms.data(), static_cast<int32_t>(oms[0].portNumber)},
                {countOf(ots), ots.data(), static_cast<int32_t>(ots[0].portNumber)},
                {countOf(osc), osc.data(), static_cast<int32_t>(osc[0].portNumber)}},
  };
}

constexpr auto profile1Och = makeOchRecords<kProfile1Och>(1);
constexpr auto profile1Oms = makeOmsRecords(kProfile1Oms, after(1, profile1Och));
constexpr auto profile1Ots =
    makeOtsRecords(kProfile1Ots, after(profile1Oms[0].portNumber, profile1Oms));
constexpr auto profile1Osc =
    makeOscRecords(kProfile1Osc, after(profile1Ots[0].portNumber, profile1Ots));

constexpr auto profile2Och = makeOchRecords<kProfile2Och>(1);
constexpr auto profile2Oms = makeOmsRecords(kProfile2Oms, after(1, profile2Och));
constexpr auto profile2Ots =
    makeOtsRecords(kProfile2Ots, after(profile2Oms[0].portNumber, profile2Oms));
constexpr auto profile2Osc =
    makeOscRecords(kProfile2Osc, after(profile2Ots[0].portNumber, profile2Ots));

constexpr PortProfile kProfile1 = makeProfile(profile1Och, profile1Oms, profile1Ots, profile1Osc);
constexpr PortProfile kProfile2 = makeProfile(profile2Och, profile2Oms, profile2Ots, profile2Osc);

// Profile 1: OCh 1-32, OMS 33-34, OTS 35-38, OSC 39-40.
static_assert(kProfile1.totalPorts == 40 && kProfile1.kinds[1].firstPort == 33 &&
              kProfile1.kinds[2].firstPort == 35 && kProfile1.kinds[3].firstPort == 39);
// Profile 2: OCh 1-80, OMS 81-88, OTS 89-98, OSC 99-103.
static_assert(kProfile2.totalPorts == 103 && kProfile2.kinds[1].firstPort == 81 &&
              kProfile2.kinds[2].firstPort == 89 && kProfile2.kinds[3].firstPort == 99);

}  // namespace

const PortProfile* portProfile(int32_t selector) {
  if (selector == 1) return &kProfile1;
  if (selector == 2) return &kProfile2;
  return nullptr;
}

}  // namespace otnsim
