// The scenario the agent plays: its state, a new one, and its start, pause,
// resume and stop.
#include <string>

#include "agent/scenario.h"
#include "agent/scenario_runner.h"
#include "control/routes.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

// The name a scenario loaded by PUT goes by in messages and in its status.
constexpr char kRequestScenario[] = "request";

// How many next occurrences GET lists unless asked.
constexpr uint32_t kDefaultNext = 10;

// Times are kept in microseconds and shown in seconds: 1500000 becomes 1.5.
double seconds(int64_t micros) {
  return static_cast<double>(micros) / 1e6;
}

Json statusJson(const ScenarioStatus& status) {
  Json body;
  body["state"] = scenarioStateName(status.state);
  body["file"] = status.fileName;
  body["seed"] = status.seed;
  body["lines"] = status.lines;
  body["time"] = seconds(status.time);
  // Starting from an array makes an empty list show as [] rather than null.
  Json next = Json::array();
  for (const ScenarioNext& n : status.next) {
    Json item;
    item["time"] = seconds(n.time);
    item["line"] = n.line;
    // The end of a reboot is listed under a name of its own, because `verb` is not used for such
    // an entry.
    item["action"] = n.rebootEnd ? "rebootEnd" : scenarioVerbName(n.verb);
    next.push_back(std::move(item));
  }
  body["next"] = std::move(next);
  Json applied = Json::object();
  // Casts each index to a verb, so the verbs must be numbered from 0 without gaps. Those with a
  // count of 0 are listed too.
  for (int32_t v = 0; v < kScenarioVerbs; ++v) {
    applied[scenarioVerbName(static_cast<ScenarioVerb>(v))] = status.counts.applied[v];
  }
  Json counts;
  counts["occurrences"] = status.counts.occurrences;
  counts["applied"] = std::move(applied);
  counts["refused"] = status.counts.refused;
  body["counts"] = std::move(counts);
  // The member is left out while there is no refusal to report, so readers must allow for its
  // absence.
  if (!status.lastRefusal.empty()) body["lastRefusal"] = status.lastRefusal;
  return body;
}

void answerStatus(ControlResponse* response, size_t next = kDefaultNext) {
  // The status is read at the moment of answering, so a route that has just changed the scenario
  // reports the state after the change.
  answer(response, 200, statusJson(scenarioRunner.status(next)));
}

// The line number that a "NAME:LINE: why" message names, or 0.
uint32_t lineNamed(const std::string& error) {
  // In "request:12: why" the prefix takes eight characters, the next colon is at index 10, and the
  // text between them gives 12. Lines are parsed from 1, which leaves 0 free to mean that no line
  // was named.
  const std::string prefix = std::string(kRequestScenario) + ":";
  if (!error.starts_with(prefix)) return 0;
  const size_t end = error.find(':', prefix.size());
  uint32_t line = 0;
  if (end == std::string::npos ||
      !parseDecimal(std::string_view(error).substr(prefix.size(), end - prefix.size()), 1,
                    0xFFFFFFFFu, &line)) {
    return 0;
  }
  return line;
}

using Control = int (ScenarioRunner::*)(std::string*);

// Shared by start, pause, resume and stop. The runner's return value serves directly as the HTTP
// status, and any value but 200 goes out with the runner's error text.
void control(Control what, ControlResponse* response) {
  std::string error;
  if (const int status = (scenarioRunner.*what)(&error); status != 200) {
    answerError(response, status, error);
    return;
  }
  answerStatus(response);
}

}  // namespace

void getScenario(const RouteCall& call, ControlResponse* response) {
  uint32_t next = 0;
  if (!queryNumber(call, "next", kDefaultNext, 0, kMaxScenarioNext, &next, response)) return;
  answerStatus(response, next);
}

// The body is the scenario's text, as a scenario file holds it; ?seed=N
// (default 1) and ?start=held|now (default now).
void putScenario(const RouteCall& call, ControlResponse* response) {
  uint32_t seed = 0;
  if (!queryNumber(call, "seed", 1, 0, 0xFFFFFFFFu, &seed, response)) return;
  const std::string* start = call.query("start");
  // An absent `start` is accepted and acts as "now"; another word is refused before the scenario
  // text is parsed.
  if (start != nullptr && !sameWord(*start, "held") && !sameWord(*start, "now")) {
    answerError(response, 400, "start must be held or now");
    return;
  }
  const bool held = start != nullptr && sameWord(*start, "held");
  Scenario scenario;
  std::string error;
  uint32_t line = 0;
  // A parse error carries its line inside the message, so lineNamed() digs it out, while load()
  // reports its line through the pointer. The running scenario is not touched when parsing fails,
  // since load() is then not called.
  if (!parseScenario(call.request.body, kRequestScenario, &scenario, &error)) {
    line = lineNamed(error);
  } else if (scenarioRunner.load(std::move(scenario), seed, held, /*withProcess=*/false, &error,
                                 &line)) {
    // Success leaves here, so what follows handles failures of both parsing and loading.
    return answerStatus(response);
  }
  Json details;
  // "line" is added only when one is known; otherwise the details stay null and the answer holds
  // just the error.
  if (line > 0) details["line"] = line;
  answerError(response, 400, error, details);
}

void postScenarioStart(const RouteCall&, ControlResponse* response) {
  control(&ScenarioRunner::start, response);
}

void postScenarioPause(const RouteCall&, ControlResponse* response) {
  control(&ScenarioRunner::pause, response);
}

void postScenarioResume(const RouteCall&, ControlResponse* response) {
  control(&ScenarioRunner::resume, response);
}

void postScenarioStop(const RouteCall&, ControlResponse* response) {
  control(&ScenarioRunner::stop, response);
}

}  // namespace otnsim
