// The route table and what every request goes through before its route:
// the token, the match of method and path, the query parameters and the body.
#include <array>
#include <initializer_list>
#include <string_view>

#include "agent/network_events.h"
#include "control/control_api.h"
#include "control/metrics.h"
#include "control/routes.h"
#include "control/values.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

// What a route takes in its body: nothing (an empty body or {}), a JSON
// object that the route reads, or such an object or nothing (read as {}).
enum class Body { kNone, kObject, kOptional };

// One row of the table below. `method` is compared exactly, so it is written in capitals, and
// `handler` runs once the token, path, method, query and body have passed. Slots of `query` that a
// row leaves out are null, so code that walks the array has to skip them; a route with a fourth
// parameter needs a larger array.
struct Route {
  const char* method;
  const char* pattern;
  RouteHandler handler;
  std::array<const char*, 3> query;  // the query parameters it takes
  Body body;
};

// A new route is one more row. {elements} is N, N-M or all where the route
// acts on elements, one element number where it reads one.
// clang-format off
constexpr Route kRoutes[] = {
    // method  pattern                                      handler           query                 body
    {"GET",    "/healthz",                                  getHealth,        {},                   Body::kNone},
    {"GET",    "/metrics",                                  getMetrics,       {"elements"},         Body::kNone},
    {"GET",    "/v1/elements",                              listElements,     {"offset", "limit"},  Body::kNone},
    {"GET",    "/v1/elements/{elements}",                   getElement,       {},                   Body::kNone},
    {"GET",    "/v1/elements/{elements}/objects/{oid}",     getObject,        {},                   Body::kNone},
    {"GET",    "/v1/elements/{elements}/walk/{oid}",        walkObjects,      {"limit", "next"},    Body::kNone},
    {"PUT",    "/v1/elements/{elements}/objects/{oid}",     putObject,        {},                   Body::kObject},
    {"DELETE", "/v1/elements/{elements}/objects/{oid}",     deleteObject,     {},                   Body::kNone},
    {"POST",   "/v1/elements/{elements}/profile",           postProfile,      {},                   Body::kObject},
    {"POST",   "/v1/elements/{elements}/restart",           postRestart,      {},                   Body::kNone},
    {"POST",   "/v1/elements/{elements}/notifications",     postNotification, {},                   Body::kObject},
    {"GET",    "/v1/elements/{elements}/faults",            getFaults,        {},                   Body::kNone},
    {"PUT",    "/v1/elements/{elements}/faults",            putFaults,        {},                   Body::kObject},
    {"DELETE", "/v1/elements/{elements}/faults",            deleteFaults,     {},                   Body::kNone},
    {"GET",    "/v1/elements/{elements}/clock",             getClock,         {},                   Body::kNone},
    {"PUT",    "/v1/elements/{elements}/clock",             putClock,         {},                   Body::kObject},
    {"GET",    "/v1/elements/{elements}/settings",          getSettings,      {},                   Body::kNone},
    {"PUT",    "/v1/elements/{elements}/settings",          putSettings,      {},                   Body::kObject},
    {"GET",    "/v1/links",                                 listLinks,        {"offset", "limit"},  Body::kNone},
    {"POST",   "/v1/links/{link}/cut",                      postCut,          {},                   Body::kOptional},
    {"POST",   "/v1/links/{link}/repair",                   postRepair,       {},                   Body::kNone},
    {"PUT",    "/v1/elements/{elements}/ports/{port}",      putPort,          {},                   Body::kObject},
    {"POST",   "/v1/elements/{elements}/ports/{port}/degrade", postDegrade,   {},                   Body::kObject},
    {"POST",   "/v1/elements/{elements}/ports/{port}/fail", postFail,         {},                   Body::kNone},
    {"POST",   "/v1/elements/{elements}/ports/{port}/restore", postRestore,   {},                   Body::kNone},
    {"POST",   "/v1/elements/{elements}/reboot",            postReboot,       {},                   Body::kOptional},
    {"GET",    "/v1/elements/{elements}/alarms",            getElementAlarms, {},                   Body::kNone},
    {"GET",    "/v1/alarms",                                listAlarms,       {"severity", "offset", "limit"}, Body::kNone},
};
// clang-format on

// Routes that answer before the SNMP path serves.
bool answersWhileStarting(const Route& route) {
  // The handler pointer identifies the row, so the table needs no extra column. A new route that
  // must answer during startup has to be added here, or it gets the 503 in route().
  return route.handler == getHealth || route.handler == getMetrics;
}

// Splits a path at its slashes and keeps empty segments: "/v1/links" gives "v1" and "links",
// "/v1/links/" adds an empty third one, and a path without a leading slash gives no segments. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.starts_with("/")) return parts;
  path.remove_prefix(1);
  while (true) {
    const size_t slash = path.find('/');
    // Without a further slash the length is npos, so substr takes the rest of the path as the last
    // segment.
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

// Matches `path` against `pattern`, collecting the {name} segments.
bool matches(std::string_view pattern, const std::vector<std::string_view>& path,
             std::vector<std::pair<std::string_view, std::string>>* params) {
  const std::vector<std::string_view> want = segments(pattern);
  if (want.size() != path.size()) return false;
  // The caller passes the same vector for row after row, and a row that fails halfway leaves its
  // segments behind, so each attempt with the right segment count starts from an empty list.
  params->clear();
  for (size_t i = 0; i < want.size(); ++i) {
    // An empty segment matches nothing, not even a {name}. Thus "/v1/elements/" does not reach
    // "/v1/elements/{elements}" with an empty range.
    if (path[i].empty()) return false;
    if (want[i].starts_with("{")) {
      // The name loses its braces, so "{oid}" is stored as "oid". It stays a view, which holds
      // because the patterns are string literals; the value is copied out of the request.
      params->emplace_back(want[i].substr(1, want[i].size() - 2), std::string(path[i]));
    } else if (want[i] != path[i]) {
      return false;
    }
  }
  return true;
}

bool authorized(const ControlContext& context, const ControlRequest& request) {
  // An empty configured token turns the check off, and requests pass whatever their Authorization
  // header holds.
  if (context.token.empty()) return true;
  constexpr std::string_view kScheme = "Bearer ";
  const std::string_view header = request.authorization;
  const bool bearer =
      header.size() >= kScheme.size() && sameWord(header.substr(0, kScheme.size()), kScheme);
  // With another scheme `given` stays empty and the comparison still runs; `bearer` then decides
  // the result. For "Bearer abc" the seven characters of the scheme are cut and "abc" is compared.
  const std::string given = bearer ? std::string(header.substr(kScheme.size())) : std::string();
  // Compared whatever the scheme, so the time taken tells nothing either way.
  return constantTimeEquals(given, context.token) && bearer;
}

bool whitespaceOnly(std::string_view text) {
  // Empty text counts as whitespace too, since the search finds no other character and returns
  // npos.
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Checks the query and the body against the route; fills call->body.
bool admit(const Route& route, RouteCall* call, ControlResponse* response) {
  const ControlRequest& request = call->request;
  for (auto it = request.query.begin(); it != request.query.end(); ++it) {
    bool known = false;
    // The null test comes first because comparing a std::string with a null pointer is undefined,
    // and rows with fewer than three parameters have null slots.
    for (const char* name : route.query) known = known || (name != nullptr && it->first == name);
    if (!known) {
      // The name comes from the client, so at most 40 characters of it are repeated in the answer.
      answerError(response, 400, "unknown query parameter '" + it->first.substr(0, 40) + "'");
      return false;
    }
    // The query can hold one name several times, while RouteCall::query returns a single value.
    // Refusing repeats here spares the handlers a choice between them.
    if (request.query.count(it->first) > 1) {
      answerError(response, 400,
                  "query parameter '" + it->first.substr(0, 40) + "' given more than once");
      return false;
    }
  }
  // The body stays the null Json that route() put in the call, so a handler of such a route must
  // not read it as an object.
  if (route.body == Body::kNone && whitespaceOnly(request.body)) return true;
  if (route.body == Body::kOptional && whitespaceOnly(request.body)) {
    // A blank body becomes {}, so the handler can look up members the same way whether or not the
    // client sent anything.
    call->body = Json::object();
    return true;
  }
  std::string error;
  if (!parseJson(request.body, &call->body, &error)) {
    answerError(response, 400, error);
    return false;
  }
  // Valid JSON is not enough: a list such as [1] or a bare number stops here, so handlers can look
  // up members without checking the kind first.
  if (!call->body.is_object()) {
    answerError(response, 400,
                "the body must be a JSON object, not " + std::string(jsonKind(call->body)));
    return false;
  }
  // For a route without a body {} passes, but {"a":1} is refused with "a" in the message. The
  // emptiness test also guards the begin() below, which needs at least one member.
  if (route.body == Body::kNone && !call->body.empty()) {
    answerError(response, 400,
                "unknown field \"" + call->body.begin().key().substr(0, 40) +
                    "\" (this route takes no body)");
    return false;
  }
  return true;
}

void route(const ControlContext& context, const ControlRequest& request,
           ControlResponse* response) {
  // The token is checked before the path is looked at, so without it a request gets 401 whether or
  // not its route exists.
  if (!authorized(context, request)) {
    response->headers.emplace_back("WWW-Authenticate", "Bearer");
    answerError(response, 401, "missing or wrong bearer token");
    return;
  }
  // HEAD takes the row of GET. The conditional yields a temporary string, which the const
  // reference keeps alive to the end of the function.
  const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
  const std::vector<std::string_view> path = segments(request.path);
  // One call serves the whole search: matches() refills `params` for each row it tries, and
  // admit() fills the body of the row chosen.
  RouteCall call{context, request, {}, Json()};
  std::string allowed;
  for (const Route& candidate : kRoutes) {
    if (!matches(candidate.pattern, path, &call.params)) continue;
    // Several rows may share a path and differ in method, so a wrong method does not end the
    // search. It is noted for the Allow header and the next rows are tried.
    if (method != candidate.method) {
      // This is a substring search, which works while no method name in the table is part of
      // another. For the objects path a POST collects "GET, PUT, DELETE".
      if (allowed.find(candidate.method) == std::string::npos) {
        allowed += allowed.empty() ? "" : ", ";
        allowed += candidate.method;
      }
      continue;
    }
    // The check waits until a row fits, so during startup an unknown path still gets 404 and a
    // wrong method 405.
    if (!answersWhileStarting(candidate) && !snmpServing()) {
      answerError(response, 503, "the agent is starting: the SNMP path does not serve yet");
      return;
    }
    // On refusal admit() has already written the answer, and the handler does not run.
    if (!admit(candidate, &call, response)) return;
    candidate.handler(call, response);
    // What ifAdminStatus writes did to the far ends of their ports, now that
    // the route holds no element's lock.
    networkEvents.settleDeferred();
    // The first row that fits both path and method ends the search, so the order of rows matters
    // if two patterns can match one path.
    return;
  }
  // A method was collected only if some pattern matched, so the path exists and the answer is 405;
  // with an empty list it is 404.
  if (!allowed.empty()) {
    response->headers.emplace_back("Allow", allowed);
    answerError(
        response, 405,
        "method " + method.substr(0, 16) + " is not allowed here (allowed: " + allowed + ")");
    return;
  }
  answerError(response, 404, "no route for " + request.path.substr(0, 200));
}

}  // namespace

// Gives a copy of the value. A misspelt name looks the same as an absent one, because both return
// "".
std::string RouteCall::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

// The pointer leads into the request and is good only while the request lives.
const std::string* RouteCall::query(std::string_view name) const {
  const auto found = request.query.find(std::string(name));
  return found == request.query.end() ? nullptr : &found->second;
}

void handleControlRequest(const ControlContext& context, const ControlRequest& request,
                          ControlResponse* response) {
  *response = ControlResponse{};
  route(context, request, response);
  // Answers up to kUnreservedAnswer skip the budget. Larger ones keep their reservation in the
  // response itself, next to the body it covers; when it is refused, the 507 answer replaces the
  // body.
  if (response->body.size() > kUnreservedAnswer) {
    response->memory = MemoryReservation::tryReserve(MemoryUse::kAnswers, response->body.size());
    if (!response->memory.ok()) {
      // Only reads give bodies this long, so nothing has changed.
      response->headers.clear();
      answerOverMemory(response, MemoryUse::kAnswers);
    }
  }
  // Counting comes last so that the status counted is the one sent, including a 507 that replaced
  // a 200.
  countControlAnswer(response->status);
}

// Builds the list from kRoutes itself, so a new row appears here without further work; null query
// slots are left out.
std::vector<ControlRouteInfo> controlRoutes() {
  std::vector<ControlRouteInfo> routes;
  for (const Route& entry : kRoutes) {
    ControlRouteInfo info{entry.method, entry.pattern, {}};
    for (const char* name : entry.query) {
      if (name != nullptr) info.query.emplace_back(name);
    }
    routes.push_back(std::move(info));
  }
  return routes;
}

bool constantTimeEquals(const std::string& given, const std::string& expected) {
  // Every byte of `expected` is compared, against a byte of `given` or 0.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  // The loop has no early exit, so its length depends on `expected` alone. For "abcd" against
  // "abc" the three bytes agree and only the size flag of 1 makes the result false; dropping it
  // would accept any text that starts with the token.
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= a ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}

// Sets status, type and body but leaves the headers, which is why route() can add WWW-Authenticate
// or Allow before it answers.
void answer(ControlResponse* response, int status, const Json& body) {
  response->status = status;
  response->contentType = "application/json";
  response->body = dumpJson(body) + "\n";
}

void answerError(ControlResponse* response, int status, const std::string& message, Json details) {
  Json body;
  body["error"] = message;
  // Details land beside "error" at the top level, so a detail with that name would overwrite the
  // message. Null details add nothing.
  for (auto& entry : details.items()) body[entry.key()] = entry.value();
  answer(response, status, body);
}

std::string overMemoryError(MemoryUse use) {
  return "the memory limit (" + std::to_string(memoryBudget().limit()) +
         " bytes) leaves no room for " + memoryUseName(use);
}

Json overMemoryDetails(MemoryUse use) {
  Json details;
  details["use"] = memoryUseName(use);
  details["memoryLimit"] = memoryBudget().limit();
  return details;
}

void answerOverMemory(ControlResponse* response, MemoryUse use) {
  answerError(response, kInsufficientStorage, overMemoryError(use), overMemoryDetails(use));
}

bool queryNumber(const RouteCall& call, std::string_view name, uint32_t fallback, uint32_t minimum,
                 uint32_t maximum, uint32_t* value, ControlResponse* response) {
  const std::string* text = call.query(name);
  if (text == nullptr) {
    *value = fallback;
    // The fallback is not checked against minimum and maximum, so the caller must pass one it can
    // use.
    return true;
  }
  if (!parseDecimal(*text, minimum, maximum, value)) {
    answerError(response, 400,
                "bad " + std::string(name) + " '" + text->substr(0, 24) + "' (" +
                    std::to_string(minimum) + " to " + std::to_string(maximum) + ")");
    return false;
  }
  return true;
}

namespace {

// 404 for a well-formed number beyond the network, 400 otherwise.
void answerRangeError(const std::string& error, ControlResponse* response) {
  // The status hangs on the words "no element" in the parser's message. Rewording that message
  // would turn the 404 into a 400.
  answerError(response, error.find("no element") != std::string::npos ? 404 : 400, error);
}

}  // namespace

// The network's size and base go to the parser, so the text is judged by the numbers this network
// uses. Callers must return at once on false, as the error is already in the response.
bool elementRange(const RouteCall& call, ElementRange* range, ControlResponse* response) {
  std::string error;
  if (parseElementRange(call.param("elements"), call.context.network->size(), range, &error,
                        call.context.network->shape().base)) {
    return true;
  }
  answerRangeError(error, response);
  return false;
}

bool elementNumber(const RouteCall& call, ElementNumber* number, ControlResponse* response) {
  std::string error;
  if (parseElementNumber(call.param("elements"), call.context.network->size(), number, &error,
                         call.context.network->shape().base)) {
    return true;
  }
  answerRangeError(error, response);
  return false;
}

bool pathOid(const RouteCall& call, Oid* oid, ControlResponse* response) {
  std::string error;
  if (parseOidText(call.param("oid"), oid, &error)) return true;
  answerError(response, 400, error);
  return false;
}

const char* errorStatusName(int32_t status) {
  // Both bounds are tested before the table is indexed, so a negative status or one past the last
  // name gives "unknown".
  if (status < 0 || status >= static_cast<int32_t>(std::size(errorStatus::kNames))) {
    return "unknown";
  }
  return errorStatus::kNames[status];
}

}  // namespace otnsim
