// The events of the network (fibre cuts and repairs, degrades, transmitter
// failures, administrative states, reboots) and the alarms they leave. The
// engine (agent/network_events.h) applies each event under the element
// locks it needs; the routes only read the request and write the outcome.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "agent/network.h"
#include "agent/network_events.h"
#include "control/routes.h"
#include "mib/alarms/alarm_objects.h"
#include "mib/standard_views/links.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

constexpr uint32_t kDefaultPage = 100;
constexpr uint32_t kMaxPage = 1000;
constexpr uint32_t kMaxRebootSeconds = 3600;

struct SeverityName {
  Severity severity;
  const char* name;
};
constexpr SeverityName kSeverityNames[] = {
    {Severity::kCleared, "cleared"},   {Severity::kIndeterminate, "indeterminate"},
    {Severity::kCritical, "critical"}, {Severity::kMajor, "major"},
    {Severity::kMinor, "minor"},       {Severity::kWarning, "warning"},
};
// The severities an active alarm can have, as ?severity= takes them.
constexpr Severity kActiveSeverities[] = {Severity::kCritical, Severity::kMajor, Severity::kMinor,
                                          Severity::kWarning};

const char* severityName(Severity severity) {
  for (const SeverityName& entry : kSeverityNames) {
    if (entry.severity == severity) return entry.name;
  }
  return "unknown";
}

// ISO 8601 in UTC, to the second: 2026-12-26T10:58:49Z.
std::string isoTime(int64_t wallSeconds) {
  const auto seconds = static_cast<time_t>(wallSeconds);
  tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) return "";
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return "";
  return text;
}

// The arcs that name the alarm's row after a column of alarmActiveTable.
std::string instanceText(const ActiveAlarm& alarm) {
  uint32_t arcs[kAlarmInstanceArcs];
  alarmInstance(alarm, arcs);
  std::string text;
  for (const uint32_t arc : arcs) {
    if (!text.empty()) text += '.';
    text += std::to_string(arc);
  }
  return text;
}

// What an alarm is, after the members the caller puts first.
void describeAlarm(const ActiveAlarm& alarm, Json* out) {
  const AlarmTypeInfo& info = alarmTypeInfo(alarm.type);
  Json& o = *out;
  o["index"] = alarm.index;
  o["port"] = alarm.port;
  o["type"] = info.name;
  o["severity"] = severityName(info.severity);
  o["probableCause"] = info.probableCause;
  o["raisedUptime"] = alarm.raisedUptime;
  o["raisedAt"] = isoTime(alarm.raisedWall);
  o["instance"] = instanceText(alarm);
}

Json alarmJson(const ActiveAlarm& alarm) {
  Json out;
  describeAlarm(alarm, &out);
  return out;
}

Json elementAlarmJson(uint32_t element, const ActiveAlarm& alarm) {
  Json out;
  out["element"] = element;
  describeAlarm(alarm, &out);
  return out;
}

Json changeJson(const AlarmChange& change) {
  Json out;
  out["element"] = change.element.value;
  out["raised"] = change.raised;
  describeAlarm(change.alarm, &out);
  return out;
}

void answerOutcome(const EventOutcome& outcome, ControlResponse* response) {
  if (outcome.status != 200) return answerError(response, outcome.status, outcome.error);
  Json alarms = Json::array();
  for (const AlarmChange& change : outcome.alarms) alarms.push_back(changeJson(change));
  Json operations = Json::array();
  for (const OperChange& change : outcome.operations) {
    Json entry;
    entry["element"] = change.element.value;
    entry["port"] = change.port;
    entry["operStatus"] = change.operStatus;
    operations.push_back(std::move(entry));
  }
  Json body;
  body["alarms"] = std::move(alarms);
  body["operations"] = std::move(operations);
  body["notifications"]["sent"] = outcome.notificationsSent;
  body["notifications"]["dropped"] = outcome.notificationsDropped;
  answer(response, 200, body);
}

// The {port} segment: a global port number, 1 to 65535.
bool pathPort(const RouteCall& call, uint32_t* port, ControlResponse* response) {
  const std::string text = call.param("port");
  if (parseDecimal(text, 1, 65535, port)) return true;
  answerError(response, 400, "bad port number " + shownWord(text) + " (1 to 65535)");
  return false;
}

bool elementAndPort(const RouteCall& call, ElementNumber* number, uint32_t* port,
                    ControlResponse* response) {
  return elementNumber(call, number, response) && pathPort(call, port, response);
}

// The {link} segment: a link id or one of its ends E:P. Text of neither
// form is 400; a well-formed one that names no link is 404.
bool pathLink(const RouteCall& call, uint64_t* id, ControlResponse* response) {
  const std::string text = call.param("link");
  uint32_t number = 0;
  LinkEnd end;
  if (!parseDecimal(text, 0, 0xFFFFFFFFu, &number) && !parseLinkEnd(text, &end)) {
    answerError(response, 400,
                "bad link " + shownWord(text) + " (a link id, or one of its ends written E:P)");
    return false;
  }
  std::string error;
  if (networkEvents.findLink(text, id, &error)) return true;
  answerError(response, 404, error);
  return false;
}

// A JSON number as its shortest decimal text ("0.1", "12", "12.5"), which
// the fixed-point readers then take or refuse.
bool numberText(const Json* value, std::string* text) {
  if (value == nullptr || !value->is_number()) return false;
  *text = dumpJson(*value);
  return true;
}

// Reads S or S.F (F one to three digits) as milliseconds, S at most
// kMaxRebootSeconds.
bool parseMillis(std::string_view text, uint32_t* millis) {
  const size_t dot = text.find('.');
  uint32_t whole = 0, fraction = 0;
  if (!parseDecimal(text.substr(0, dot), 0, kMaxRebootSeconds, &whole)) return false;
  if (dot != std::string_view::npos) {
    const std::string_view decimals = text.substr(dot + 1);
    if (decimals.empty() || decimals.size() > 3 || !parseDecimal(decimals, 0, 999, &fraction)) {
      return false;
    }
    for (size_t d = decimals.size(); d < 3; ++d) fraction *= 10;
  }
  const uint64_t total = uint64_t{whole} * 1000 + fraction;
  if (total > uint64_t{kMaxRebootSeconds} * 1000) return false;
  *millis = static_cast<uint32_t>(total);
  return true;
}

// The value of a member, as an error message shows it.
std::string shownValue(const Json& value) {
  return value.is_number() ? dumpJson(value) : std::string(jsonKind(value));
}

}  // namespace

// {"direction": "both" | "forward" | "backward"}, or no body: both.
void postCut(const RouteCall& call, ControlResponse* response) {
  if (!onlyMembers(call.body, {"direction"}, "the cut", response)) return;
  CutDirection direction = CutDirection::kBoth;
  if (const Json* given = member(call.body, "direction")) {
    const std::string word = given->is_string() ? given->get<std::string>() : std::string();
    if (sameWord(word, "both")) {
      direction = CutDirection::kBoth;
    } else if (sameWord(word, "forward")) {
      direction = CutDirection::kForward;
    } else if (sameWord(word, "backward")) {
      direction = CutDirection::kBackward;
    } else {
      answerError(response, 400,
                  "bad \"direction\" " +
                      (given->is_string() ? shownWord(word) : std::string(jsonKind(*given))) +
                      " (both, forward or backward)");
      return;
    }
  }
  uint64_t link = 0;
  if (!pathLink(call, &link, response)) return;
  answerOutcome(networkEvents.cut(link, direction), response);
}

void postRepair(const RouteCall& call, ControlResponse* response) {
  uint64_t link = 0;
  if (!pathLink(call, &link, response)) return;
  answerOutcome(networkEvents.repair(link), response);
}

// {"lossDb": X}, X from 0 to 100 with at most two decimals.
void postDegrade(const RouteCall& call, ControlResponse* response) {
  if (!onlyMembers(call.body, {"lossDb"}, "the degrade", response)) return;
  const Json* loss = member(call.body, "lossDb");
  std::string text;
  uint32_t centiDb = 0;
  if (!numberText(loss, &text) || !parseLossDb(text, &centiDb)) {
    answerError(response, 400,
                "bad \"lossDb\" " +
                    (loss == nullptr ? std::string("(missing)") : shownValue(*loss)) +
                    " (a number of dB, 0 to 100 with at most two decimals)");
    return;
  }
  ElementNumber number(0);
  uint32_t port = 0;
  if (!elementAndPort(call, &number, &port, response)) return;
  answerOutcome(networkEvents.degrade(number, port, centiDb), response);
}

void postFail(const RouteCall& call, ControlResponse* response) {
  ElementNumber number(0);
  uint32_t port = 0;
  if (!elementAndPort(call, &number, &port, response)) return;
  answerOutcome(networkEvents.fail(number, port), response);
}

void postRestore(const RouteCall& call, ControlResponse* response) {
  ElementNumber number(0);
  uint32_t port = 0;
  if (!elementAndPort(call, &number, &port, response)) return;
  answerOutcome(networkEvents.restore(number, port), response);
}

// {"admin": "down" | "up"}.
void putPort(const RouteCall& call, ControlResponse* response) {
  if (!onlyMembers(call.body, {"admin"}, "the port", response)) return;
  const Json* admin = member(call.body, "admin");
  const std::string word =
      admin != nullptr && admin->is_string() ? admin->get<std::string>() : std::string();
  const bool down = sameWord(word, "down");
  if (!down && !sameWord(word, "up")) {
    answerError(response, 400,
                "bad \"admin\" " +
                    (admin == nullptr     ? std::string("(missing)")
                     : admin->is_string() ? shownWord(word)
                                          : std::string(jsonKind(*admin))) +
                    " (down or up)");
    return;
  }
  ElementNumber number(0);
  uint32_t port = 0;
  if (!elementAndPort(call, &number, &port, response)) return;
  answerOutcome(networkEvents.setAdmin(number, port, down), response);
}

// {"seconds": S}, or no body: 0, back at once.
void postReboot(const RouteCall& call, ControlResponse* response) {
  if (!onlyMembers(call.body, {"seconds"}, "the reboot", response)) return;
  uint32_t millis = 0;
  if (const Json* seconds = member(call.body, "seconds")) {
    std::string text;
    if (!numberText(seconds, &text) || !parseMillis(text, &millis)) {
      answerError(response, 400,
                  "bad \"seconds\" " + shownValue(*seconds) +
                      " (0 to 3600, a whole number or with at most three decimals)");
      return;
    }
  }
  ElementNumber number(0);
  if (!elementNumber(call, &number, response)) return;
  answerOutcome(networkEvents.reboot(number, millis), response);
}

void getElementAlarms(const RouteCall& call, ControlResponse* response) {
  ElementNumber number(0);
  if (!elementNumber(call, &number, response)) return;
  const Json body = readElement(call.context, number, [](ElementState& element) {
    Json alarms = Json::array();
    if (element.alarms != nullptr) {
      for (const ActiveAlarm& alarm : element.alarms->active) alarms.push_back(alarmJson(alarm));
    }
    Json out;
    out["element"] = element.number;
    out["rebooting"] = element.rebooting;
    out["alarms"] = std::move(alarms);
    return out;
  });
  answer(response, 200, body);
}

// ?severity=S&offset=N&limit=M: the active alarms of every element (of
// severity S), in element order and then in the order of each element's
// table, from the (offset + 1)-th, with `next` the offset of the page
// after (null after the last) and the same as a Link header. The alarms
// change between pages, so any offset is taken: past the last, the page
// is empty.
void listAlarms(const RouteCall& call, ControlResponse* response) {
  const std::string* severityText = call.query("severity");
  bool filtered = false;
  Severity wanted = Severity::kCritical;
  if (severityText != nullptr) {
    bool known = false;
    for (const Severity severity : kActiveSeverities) {
      if (sameWord(*severityText, severityName(severity))) {
        known = true;
        wanted = severity;
      }
    }
    if (!known) {
      answerError(
          response, 400,
          "bad severity " + shownWord(*severityText) + " (critical, major, minor or warning)");
      return;
    }
    filtered = true;
  }
  uint32_t offset = 0, limit = 0;
  if (!queryNumber(call, "offset", 0, 0, 0xFFFFFFFFu, &offset, response) ||
      !queryNumber(call, "limit", kDefaultPage, 1, kMaxPage, &limit, response)) {
    return;
  }
  const auto matches = [&](const ActiveAlarm& alarm) {
    return !filtered || alarmTypeInfo(alarm.type).severity == wanted;
  };

  // The elements with alarms, found among the made ones (an untouched
  // element has none) and put in element order.
  Network& network = *call.context.network;
  const uint32_t made = network.madeCount();
  // A vector grown by doubling holds at most twice what it keeps.
  const MemoryReservation holders =
      MemoryReservation::tryReserve(MemoryUse::kRangeActions, uint64_t{made} * 2 * sizeof(void*));
  if (!holders.ok()) return answerOverMemory(response, MemoryUse::kRangeActions);
  std::vector<ElementState*> withAlarms;
  for (uint32_t k = 0; k < made; ++k) {
    ElementState& element = network.made(k);
    std::lock_guard lock(elementLock(element));
    if (element.alarms == nullptr) continue;
    if (std::any_of(element.alarms->active.begin(), element.alarms->active.end(), matches)) {
      withAlarms.push_back(&element);
    }
  }
  std::sort(withAlarms.begin(), withAlarms.end(),
            [](const ElementState* a, const ElementState* b) { return a->number < b->number; });

  Json list = Json::array();
  uint64_t skipped = 0;
  bool more = false;
  for (ElementState* element : withAlarms) {
    std::lock_guard lock(elementLock(*element));
    if (element->alarms == nullptr) continue;
    for (const ActiveAlarm& alarm : element->alarms->active) {
      if (!matches(alarm)) continue;
      if (skipped < offset) {
        ++skipped;
      } else if (list.size() < limit) {
        list.push_back(elementAlarmJson(element->number, alarm));
      } else {
        more = true;
        break;
      }
    }
    if (more) break;
  }
  const uint64_t next = uint64_t{offset} + list.size();
  Json body;
  body["alarms"] = std::move(list);
  body["next"] = more ? Json(next) : Json(nullptr);
  answer(response, 200, body);
  if (!more) return;
  std::string target = "/v1/alarms?";
  if (filtered) target += "severity=" + std::string(severityName(wanted)) + "&";
  target += "offset=" + std::to_string(next) + "&limit=" + std::to_string(limit);
  response->headers.emplace_back("Link", "<" + target + ">; rel=\"next\"");
}

}  // namespace otnsim
