// The flight recorder (its summary, its datagrams as a pcap file, clearing
// it) and the pollers the elements have seen.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "agent/pollers.h"
#include "control/routes.h"
#include "state/element_pollers.h"
#include "state/flight_recorder.h"
#include "state/pcap_file.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

constexpr uint32_t kDefaultPage = 100;
constexpr uint32_t kMaxPage = 1000;
// The longest stale= the list takes: a year.
constexpr uint32_t kMaxStaleSeconds = 366 * 24 * 3600;

// Indexed by the same k as PollerRecord::requests in pollerJson, so the order here must follow the
// request kinds.
constexpr const char* kRequestKindNames[kRequestKinds] = {"get", "getnext", "getbulk", "set",
                                                          "other"};

// 2026-12-26T10:58:48.123456Z
std::string isoTime(int64_t timeUs) {
  const time_t seconds = static_cast<time_t>(timeUs / 1'000'000);
  tm parts = {};
  gmtime_r(&seconds, &parts);
  // The date and time take 19 characters and the fraction with its Z another 8, which with the
  // terminator fits in 40. A time of 1'500'000 gives 1970-01-01T00:00:01.500000Z.
  char text[40];
  const size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%06lldZ",
                static_cast<long long>(timeUs % 1'000'000));
  return text;
}

double seconds(int64_t us) {
  return static_cast<double>(us) / 1e6;
}

// A time as since= and until= take it: seconds since 1970 (digits, with up
// to six more after a point), or ISO 8601 UTC, YYYY-MM-DDTHH:MM:SS with an
// optional fraction of up to six digits and a final Z.
bool parseWallTime(const std::string& text, int64_t* timeUs) {
  if (text.empty() || text.size() > 40) return false;
  int64_t wholeUs = 0;
  const char* rest = nullptr;
  // A 'T' anywhere selects the ISO form; both branches leave `rest` at the first character after
  // the whole seconds.
  if (text.find('T') != std::string::npos) {
    tm parts = {};
    rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (rest == nullptr) return false;
    // timegm reads the parts as UTC; mktime would apply the host's time zone.
    wholeUs = int64_t{timegm(&parts)} * 1'000'000;
  } else {
    // Without a point, find returns npos and min turns it into the text's length, so `rest` ends
    // up on the terminating null and the fraction is skipped.
    const size_t point = std::min(text.find('.'), text.size());
    uint32_t whole = 0;
    if (!parseDecimal(std::string_view(text).substr(0, point), 0, UINT32_MAX, &whole)) return false;
    wholeUs = int64_t{whole} * 1'000'000;
    rest = text.c_str() + point;
  }
  int64_t fractionUs = 0;
  if (*rest == '.') {
    ++rest;
    // The value of the next digit in microseconds: ".25" gives 2 * 100'000 + 5 * 10'000 = 250'000.
    int64_t scale = 100'000;
    int digits = 0;
    for (; *rest >= '0' && *rest <= '9'; ++rest, ++digits, scale /= 10) {
      // Reached by a seventh digit. By then scale has dropped to 0, so without this test the extra
      // digits would be ignored silently.
      if (digits == 6) return false;
      fractionUs += (*rest - '0') * scale;
    }
    // Rejects a point with nothing after it, as in "12.".
    if (digits == 0) return false;
  }
  // Steps over the Z as it tests it, so that the next line can require the end of the text in both
  // forms. If the text ends here, the comparison fails and nothing beyond the terminator is read.
  if (text.find('T') != std::string::npos && *rest++ != 'Z') return false;
  if (*rest != '\0') return false;
  *timeUs = wholeUs + fractionUs;
  return true;
}

// An absent parameter yields `fallback`. On false the 400 answer is already written, so callers
// just return.
bool queryTime(const RouteCall& call, std::string_view name, int64_t fallback, int64_t* timeUs,
               ControlResponse* response) {
  const std::string* text = call.query(name);
  if (text == nullptr) {
    *timeUs = fallback;
    return true;
  }
  if (parseWallTime(*text, timeUs)) return true;
  answerError(response, 400,
              "bad " + std::string(name) + " '" + text->substr(0, 40) +
                  "' (seconds since 1970, or UTC as 2026-01-31T12:00:00Z, either with up to six "
                  "decimals)");
  return false;
}

// 409 unless the recorder records.
bool recorderOn(ControlResponse* response) {
  if (flightRecorder.on()) return true;
  answerError(response, 409,
              "the recorder is off: start the agent with recorder BYTES (or --recorder BYTES)");
  return false;
}

Json pollerJson(const PollerRecord& record) {
  Json out;
  out["address"] = addressText(record.address);
  out["port"] = record.port;
  Json requests;
  for (int k = 0; k < kRequestKinds; ++k) requests[kRequestKindNames[k]] = record.requests[k];
  out["requests"] = std::move(requests);
  out["total"] = record.total;
  out["firstSeen"] = isoTime(record.firstUs);
  out["lastSeen"] = isoTime(record.lastUs);
  // A single request has no interval, and the mean below would divide by zero.
  if (record.total < 2) {
    out["meanIntervalSeconds"] = nullptr;
    out["largestIntervalSeconds"] = nullptr;
  } else {
    // The sum of all intervals is the last time minus the first, so no separate sum is needed: 5
    // requests spread over 40 seconds have 4 intervals with a mean of 10 seconds.
    out["meanIntervalSeconds"] =
        seconds(record.lastUs - record.firstUs) / static_cast<double>(record.total - 1);
    out["largestIntervalSeconds"] = seconds(record.largestIntervalUs);
  }
  return out;
}

// One (manager, element) of the stale list.
struct StaleRow {
  IpAddress address;
  uint16_t port;
  uint32_t element;
  int64_t lastUs;
};

// Orders by address bytes, then port, then element. Paging by offset depends on a fixed order,
// because listPollers builds and sorts the list anew for each request.
bool before(const StaleRow& a, const StaleRow& b) {
  const int order = std::memcmp(a.address.bytes, b.address.bytes, sizeof a.address.bytes);
  if (order != 0) return order < 0;
  return std::tie(a.port, a.element) < std::tie(b.port, b.element);
}

}  // namespace

void getRecorder(const RouteCall& call, ControlResponse* response) {
  (void)call;
  const RecorderSummary summary = flightRecorder.summary();
  Json body;
  body["on"] = flightRecorder.on();
  body["size"] = summary.size;
  body["used"] = summary.used;
  body["entries"] = summary.entries;
  // The sum of the two counts that follow separately as "evicted" and "tooLarge".
  body["dropped"] = summary.evicted + summary.refused;
  body["evicted"] = summary.evicted;
  body["tooLarge"] = summary.refused;
  // An empty recorder has no oldest or newest entry, so both times are given as null.
  body["oldest"] = summary.entries == 0 ? Json(nullptr) : Json(isoTime(summary.oldestUs));
  body["newest"] = summary.entries == 0 ? Json(nullptr) : Json(isoTime(summary.newestUs));
  Json directions;
  for (int d = 0; d < kRecordDirections; ++d) {
    directions[recordDirectionName(static_cast<RecordDirection>(d))] = summary.byDirection[d];
  }
  body["directions"] = std::move(directions);
  body["shards"] = summary.shards;
  Json pollers;
  // Relaxed order is enough for a count that is merely displayed; no other data is read on the
  // strength of it.
  pollers["kept"] = pollerRecordsKept.load(std::memory_order_relaxed);
  pollers["max"] = kMaxPollers;
  pollers["maxPerElement"] = kMaxPollersPerElement;
  body["pollers"] = std::move(pollers);
  answer(response, 200, body);
}

// ?elements=RANGE&since=TIME&until=TIME, every one optional.
void getRecorderPcap(const RouteCall& call, ControlResponse* response) {
  if (!recorderOn(response)) return;
  RecordFilter filter;
  if (const std::string* text = call.query("elements")) {
    ElementRange range;
    std::string error;
    if (!parseElementRange(*text, call.context.network->size(), &range, &error,
                           call.context.network->shape().base)) {
      // The status depends on the wording of parseElementRange's message: a range naming an absent
      // element is 404, any other bad range 400. Rewording that message would change the status.
      answerError(response, error.find("no element") != std::string::npos ? 404 : 400, error);
      return;
    }
    filter.firstElement = range.first.value;
    filter.lastElement = range.last.value;
  }
  // The extreme values leave the time range open at the side that is not given.
  if (!queryTime(call, "since", INT64_MIN, &filter.sinceUs, response) ||
      !queryTime(call, "until", INT64_MAX, &filter.untilUs, response)) {
    return;
  }
  // The copy of the entries and the file are both held at once.
  const MemoryReservation copy =
      MemoryReservation::tryReserve(MemoryUse::kAnswers, flightRecorder.bytesToCopy());
  // The reservation must succeed before read makes its copy. Its size takes no account of the
  // filter, so a narrow filter does not lower what is reserved.
  if (!copy.ok()) {
    answerOverMemory(response, MemoryUse::kAnswers);
    return;
  }
  const std::vector<RecordedDatagram> datagrams = flightRecorder.read(filter);
  // The file's size depends on which datagrams matched, so this second reservation can be made
  // only after the read.
  const MemoryReservation file =
      MemoryReservation::tryReserve(MemoryUse::kAnswers, pcapFileSize(datagrams));
  if (!file.ok()) {
    answerOverMemory(response, MemoryUse::kAnswers);
    return;
  }
  response->status = 200;
  response->contentType = "application/vnd.tcpdump.pcap";
  response->body = pcapFile(datagrams);
}

void deleteRecorder(const RouteCall& call, ControlResponse* response) {
  if (!recorderOn(response)) return;
  // The datagrams go first, then the poller records element by element. The two steps are not one
  // atomic change, so requests may be served in between.
  flightRecorder.clear();
  Network& network = *call.context.network;
  // Read once, so an element made while the loop runs is not visited.
  const uint32_t made = network.madeCount();
  for (uint32_t k = 0; k < made; ++k) {
    ElementState& element = network.made(k);
    // Held for one element at a time, so the other elements are not blocked by this loop.
    std::lock_guard lock(elementLock(element));
    clearPollers(&element);
  }
  Json body;
  body["cleared"] = true;
  answer(response, 200, body);
}

void getElementPollers(const RouteCall& call, ControlResponse* response) {
  ElementNumber number{1};
  if (!recorderOn(response) || !elementNumber(call, &number, response)) return;
  // The JSON is built inside the callback, while the element's records may be read, and sent after
  // it has returned.
  Json body = readElement(call.context, number, [&](const ElementState& element) {
    Json out;
    out["element"] = number.value;
    Json managers = Json::array();
    if (element.pollers != nullptr) {
      // Sorts pointers because the element is const here and its records must stay in place. The
      // pointers must not outlive the callback.
      std::vector<const PollerRecord*> records;
      for (const PollerRecord& record : element.pollers->managers) records.push_back(&record);
      std::sort(records.begin(), records.end(), [](const PollerRecord* a, const PollerRecord* b) {
        return a->firstUs < b->firstUs;
      });
      for (const PollerRecord* record : records) managers.push_back(pollerJson(*record));
    }
    out["managers"] = std::move(managers);
    out["replaced"] = element.pollers != nullptr ? element.pollers->replaced : 0;
    out["untracked"] = element.pollers != nullptr ? element.pollers->untracked : 0;
    return out;
  });
  answer(response, 200, body);
}

// ?stale=SECONDS&offset=N&limit=M: the (manager, element) pairs where the
// manager has asked the element at least once and not for more than
// SECONDS, by manager (address, then port) and element; `next` is the
// offset of the page after, or null after the last.
void listPollers(const RouteCall& call, ControlResponse* response) {
  if (!recorderOn(response)) return;
  // Checked separately because queryNumber would otherwise take its fallback of 0 for a missing
  // stale=, and list nearly every record.
  if (call.query("stale") == nullptr) {
    answerError(response, 400,
                "missing stale=SECONDS (0 to " + std::to_string(kMaxStaleSeconds) + ")");
    return;
  }
  uint32_t stale = 0;
  if (!queryNumber(call, "stale", 0, 0, kMaxStaleSeconds, &stale, response)) return;
  // Taken once, so that the cutoff, "now" and each row's secondsSince refer to the same moment.
  const int64_t nowUs = wallClockMicroseconds();
  const int64_t cutoffUs = nowUs - int64_t{stale} * 1'000'000;
  // At most kMaxPollers rows: every record kept.
  std::vector<StaleRow> rows;
  Network& network = *call.context.network;
  const uint32_t made = network.madeCount();
  for (uint32_t k = 0; k < made; ++k) {
    ElementState& element = network.made(k);
    std::lock_guard lock(elementLock(element));
    if (element.pollers == nullptr) continue;
    for (const PollerRecord& record : element.pollers->managers) {
      // Strictly earlier: with stale=60 and a clock at 1000 seconds the cutoff is 940, and a
      // manager last seen at exactly 940 is not listed.
      if (record.lastUs < cutoffUs) {
        // Copies what the answer needs, so that sorting and formatting can run after the element's
        // lock is released.
        rows.push_back({record.address, record.port, element.number, record.lastUs});
      }
    }
  }
  std::sort(rows.begin(), rows.end(), before);
  const auto size = static_cast<uint32_t>(rows.size());
  uint32_t offset = 0, limit = 0;
  // Parsed after the rows are collected because the upper bound of offset is their number. An
  // offset equal to it is accepted and gives an empty page.
  if (!queryNumber(call, "offset", 0, 0, size, &offset, response) ||
      !queryNumber(call, "limit", kDefaultPage, 1, kMaxPage, &limit, response)) {
    return;
  }
  // Compares the remainder instead of adding first, so offset + limit cannot overflow; offset is
  // at most size, so the subtraction cannot wrap. With size 250, offset 200 and limit 100, 50 rows
  // remain and end is 250.
  const uint32_t end = size - offset < limit ? size : offset + limit;
  Json list = Json::array();
  for (uint32_t i = offset; i < end; ++i) {
    Json row;
    row["address"] = addressText(rows[i].address);
    row["port"] = rows[i].port;
    row["element"] = rows[i].element;
    row["lastSeen"] = isoTime(rows[i].lastUs);
    row["secondsSince"] = seconds(nowUs - rows[i].lastUs);
    list.push_back(std::move(row));
  }
  Json body;
  body["stale"] = stale;
  body["now"] = isoTime(nowUs);
  body["total"] = size;
  body["pollers"] = std::move(list);
  // Null once the page reaches the end. The list may have changed by the time the next page is
  // asked for, so rows can shift between pages.
  body["next"] = end < size ? Json(end) : Json(nullptr);
  answer(response, 200, body);
}

}  // namespace otnsim
