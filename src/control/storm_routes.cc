// Notification storms: POST, GET and DELETE /v1/notifications/storm.
#include <string>

#include "agent/notification_storm.h"
#include "control/routes.h"
#include "control/values.h"

namespace otnsim {
namespace {

Json stormJson(const ControlContext& context, const StormStatus& status) {
  Json out = Json::object();
  out["active"] = status.active;
  // Before a storm has started there is no plan to describe, so the answer is "active" alone.
  if (!status.started) return out;
  const Network& network = *context.network;
  // The plan holds an index into the network, while clients use element numbers, so it is
  // converted back. First number 5 with a count of 3 is shown as "5-7", and with a count of 1 as
  // "5".
  const uint32_t first = network.numberOf(status.plan.first).value;
  const uint32_t last = first + status.plan.count - 1;
  out["elements"] =
      first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
  out["name"] = stormKindName(status.plan.kind);
  out["rate"] = status.plan.rate;
  out["seconds"] = status.plan.seconds;
  out["threads"] = status.threads;
  out["destinations"] = status.destinations;
  out["sent"] = status.sent;
  out["failed"] = status.failed;
  out["missed"] = status.missed;
  out["elapsedSeconds"] = status.elapsedSeconds;
  return out;
}

// The body of a POST as a plan; on failure answers 400 or 404 and returns false.
bool readStorm(const RouteCall& call, StormPlan* plan, ControlResponse* response) {
  const Json& body = call.body;
  // Unknown members are refused first, so a misspelt "rate" is reported as unknown and not as
  // missing.
  if (!onlyMembers(body, {"elements", "name", "rate", "seconds"}, "the storm", response)) {
    return false;
  }
  const Network& network = *call.context.network;
  const Json* elements = member(body, "elements");
  // A bare JSON number is refused as well: one element is written "5", in the same text form as in
  // the paths.
  if (elements == nullptr || !elements->is_string()) {
    answerError(response, 400, "\"elements\" must be a string: N, N-M or all");
    return false;
  }
  ElementRange range;
  std::string error;
  if (!parseElementRange(elements->get_ref<const std::string&>(), network.size(), &range, &error,
                         network.shape().base)) {
    // Chooses the status by the same words in the parser's message as answerRangeError() in the
    // router, so the two must change together.
    answerError(response, error.find("no element") != std::string::npos ? 404 : 400, error);
    return false;
  }
  const Json* name = member(body, "name");
  // The kind goes straight into the plan, which may thus be partly filled when a later check
  // fails; the caller must not use it after false.
  if (name == nullptr || !name->is_string() ||
      !stormKindOf(name->get_ref<const std::string&>(), &plan->kind)) {
    answerError(response, 400, "\"name\" must be one of " + stormKindNames());
    return false;
  }
  // The limit is read once, so the bound applied and the one named in the error and in
  // "stormLimit" are the same.
  const uint32_t limit = notificationStorms().limit();
  int64_t rate = 0;
  if (!readInteger(member(body, "rate"), "rate", 1, limit, &rate, &error)) {
    answerError(response, 400,
                error + " (datagrams a second, at most stormLimit " + std::to_string(limit) + ")",
                {{"stormLimit", limit}});
    return false;
  }
  int64_t seconds = 0;
  if (!readInteger(member(body, "seconds"), "seconds", 1, kMaxStormSeconds, &seconds, &error)) {
    answerError(response, 400, error);
    return false;
  }
  // From here on the plan speaks in indexes: the first number is converted, and the count carries
  // the length of the range. stormJson() does the reverse.
  plan->first = network.indexOf(range.first);
  plan->count = range.count();
  // The cast loses nothing, since the rate was held to 1 up to `limit`, which is itself a
  // uint32_t.
  plan->rate = static_cast<uint32_t>(rate);
  plan->seconds = static_cast<uint32_t>(seconds);
  return true;
}

}  // namespace

void postStorm(const RouteCall& call, ControlResponse* response) {
  StormPlan plan;
  if (!readStorm(call, &plan, response)) return;
  // Both named results answer 409 because the request is well formed and only the present state
  // stands against it. Any other result counts as started, so a new failure code needs its own
  // case or it would be answered with 200.
  switch (notificationStorms().start(call.context.network, plan)) {
    case kStormRunning:
      answerError(response, 409, "a storm is running: one at a time (DELETE stops it)");
      return;
    case kStormNoDestination:
      answerError(response, 409, "no trap row selects a destination: the storm would send nothing");
      return;
    default:
      // The status is asked for anew after the start, so it includes figures the plan lacks, such
      // as threads and destinations.
      answer(response, 200, stormJson(call.context, notificationStorms().status()));
  }
}

void getStorm(const RouteCall& call, ControlResponse* response) {
  answer(response, 200, stormJson(call.context, notificationStorms().status()));
}

void deleteStorm(const RouteCall& call, ControlResponse* response) {
  // The answer is built from the status that stop() returns, so the caller gets the storm's counts
  // without a second request.
  answer(response, 200, stormJson(call.context, notificationStorms().stop()));
}

}  // namespace otnsim
