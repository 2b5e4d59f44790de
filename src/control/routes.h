// What the routes of the control API share: the call a route receives, the
// answers it gives, and how it acts on an element.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/oid.h"
#include "control/control_api.h"
#include "control/element_range.h"
#include "control/json.h"
#include "notify/notification.h"
#include "state/element.h"
#include "state/element_id.h"
#include "state/element_lock.h"
#include "state/memory_budget.h"

namespace otnsim {

// One matched request: the path's {name} segments, the query parameters
// (each at most once, all of them ones the route takes) and the body (a
// JSON object for routes that take one, else null).
struct RouteCall {
  const ControlContext& context;
  const ControlRequest& request;
  std::vector<std::pair<std::string_view, std::string>> params;
  Json body;

  // The path segment {name}; "" when the pattern has none.
  std::string param(std::string_view name) const;
  // The query parameter, or nullptr when absent.
  const std::string* query(std::string_view name) const;
};

using RouteHandler = void (*)(const RouteCall& call, ControlResponse* response);

// The routes, one file per group.
void getHealth(const RouteCall& call, ControlResponse* response);
void getMetrics(const RouteCall& call, ControlResponse* response);
void listElements(const RouteCall& call, ControlResponse* response);
void getElement(const RouteCall& call, ControlResponse* response);
void getObject(const RouteCall& call, ControlResponse* response);
void walkObjects(const RouteCall& call, ControlResponse* response);
void putObject(const RouteCall& call, ControlResponse* response);
void deleteObject(const RouteCall& call, ControlResponse* response);
void postProfile(const RouteCall& call, ControlResponse* response);
void postRestart(const RouteCall& call, ControlResponse* response);
void postNotification(const RouteCall& call, ControlResponse* response);
void getFaults(const RouteCall& call, ControlResponse* response);
void putFaults(const RouteCall& call, ControlResponse* response);
void deleteFaults(const RouteCall& call, ControlResponse* response);
void getClock(const RouteCall& call, ControlResponse* response);
void putClock(const RouteCall& call, ControlResponse* response);
void getSettings(const RouteCall& call, ControlResponse* response);
void putSettings(const RouteCall& call, ControlResponse* response);
void listLinks(const RouteCall& call, ControlResponse* response);
void postCut(const RouteCall& call, ControlResponse* response);
void postRepair(const RouteCall& call, ControlResponse* response);
void putPort(const RouteCall& call, ControlResponse* response);
void postDegrade(const RouteCall& call, ControlResponse* response);
void postFail(const RouteCall& call, ControlResponse* response);
void postRestore(const RouteCall& call, ControlResponse* response);
void postReboot(const RouteCall& call, ControlResponse* response);
void getElementAlarms(const RouteCall& call, ControlResponse* response);
void listAlarms(const RouteCall& call, ControlResponse* response);

// What the element has of each, in the form the PUT of the same name takes:
// its fault lines (in a fixed order, one per kind; [] for none); the clock
// changes that bring a fresh clock to its offset, rate and state ([] for a
// clock that was never changed); and its v1Exceptions and bulkOverflow.
Json faultsJson(const ElementState& element);
Json clockJson(const ElementState& element);
Json settingsJson(const ElementState& element);

// True when `object` has only members among `allowed`; else answers 400
// naming the unknown one (`where` says what the object is).
[[nodiscard]] bool onlyMembers(const Json& object, std::initializer_list<const char*> allowed,
                               const char* where, ControlResponse* response);

// Answers.
void answer(ControlResponse* response, int status, const Json& body);
void answerError(ControlResponse* response, int status, const std::string& message,
                 Json details = Json::object());

// The status of a write or an answer the memory budget refused.
inline constexpr int kInsufficientStorage = 507;
// What such an answer says: the error names the limit and the use, the
// details give them as "memoryLimit" (bytes) and "use".
std::string overMemoryError(MemoryUse use);
Json overMemoryDetails(MemoryUse use);
// Answers 507 for `use`.
void answerOverMemory(ControlResponse* response, MemoryUse use);

// Reads the query parameter `name` as a decimal minimum..maximum, or
// `fallback` when absent. On failure answers 400 and returns false.
[[nodiscard]] bool queryNumber(const RouteCall& call, std::string_view name, uint32_t fallback,
                               uint32_t minimum, uint32_t maximum, uint32_t* value,
                               ControlResponse* response);

// The {elements} segment as a range, or as one element number. On failure answers 400 (bad text)
// or 404 (no such element) and returns false.
[[nodiscard]] bool elementRange(const RouteCall& call, ElementRange* range,
                                ControlResponse* response);
[[nodiscard]] bool elementNumber(const RouteCall& call, ElementNumber* number,
                                 ControlResponse* response);
// The {oid} segment; on failure answers 400 and returns false.
[[nodiscard]] bool pathOid(const RouteCall& call, Oid* oid, ControlResponse* response);

// Applies `action` to element `number` (base + 1 .. base + N, as
// elementRange and elementNumber give them) while holding its lock, with the
// element current.
template <typename Action>
auto onElement(const ControlContext& context, ElementNumber number, Action&& action) {
  ElementState& element = context.network->element(context.network->indexOf(number));
  std::lock_guard lock(elementLock(element));
  ElementScope scope(element);
  return action(element);
}

// Applies `action` to element `number` as onElement does, without making
// the state of an element not touched yet: that one is read from a fresh
// copy of what it would be (Network::read). For readers only.
template <typename Action>
auto readElement(const ControlContext& context, ElementNumber number, Action&& action) {
  return context.network->read(context.network->indexOf(number), std::forward<Action>(action));
}

// While alive, reading values leaves the current element as it was: no
// notification goes out (reading sysUpTime sends a coldStart over SNMP) and
// the random source is where it was, so the element's next SNMP answers are
// those it would have given without the read.
class QuietRead {
 public:
  QuietRead() : element_(currentElement()), randomState_(element_.randomState) {}
  ~QuietRead() { element_.randomState = randomState_; }
  QuietRead(const QuietRead&) = delete;
  QuietRead& operator=(const QuietRead&) = delete;

 private:
  ElementState& element_;
  uint32_t randomState_;
  NotificationsMuted muted_;
};

class RangeOutcome;
// Makes the state of element `number` for a change that a range action
// applies, if it is not made yet, its bytes reserved in the memory budget
// (MemoryUse::kElementCopies) for as long as the network lives; false, with
// the refusal in *outcome, when the budget refuses them.
[[nodiscard]] bool madeForChange(const ControlContext& context, ElementNumber number,
                                 RangeOutcome* outcome);

// The error-status name of `status` ("noError", "tooBig", ...).
const char* errorStatusName(int32_t status);

// How many instances `element` overrides.
size_t overrideCount(const ElementState& element);

// The outcome of an action on each element of a range: answers 200 with
// {"elements": K, <what>: done} when every element took it, else the first
// failure's status and error with the same counts and "failed". When the
// memory budget refuses the action on an element, the action stops there
// (stopped()) and the answer is 507 for that element, with the counts of
// what was done before.
class RangeOutcome {
 public:
  RangeOutcome(const ElementRange& range, const char* what) : range_(range), what_(what) {}

  void succeeded() { ++done_; }
  // `details` names the error-status or exception; the element is added.
  void failed(ElementNumber number, int status, const std::string& error,
              Json details = Json::object());
  void refused(ElementNumber number, MemoryUse use);
  bool stopped() const { return stopped_; }
  void answer(ControlResponse* response, Json extra = Json::object()) const;

 private:
  ElementRange range_;
  const char* what_;
  uint32_t done_ = 0;
  uint32_t failures_ = 0;
  bool stopped_ = false;
  int status_ = 200;
  std::string error_;
  Json details_;
};

}  // namespace otnsim
