// The control API: HTTP requests (already parsed by the HTTP library) in,
// JSON answers out. Every action on an element is applied while holding the
// element's lock (state/element_lock.h) with the element made current, so
// that it falls between two of the element's SNMP requests; no lock is held
// while a request or an answer travels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/network.h"
#include "state/memory_budget.h"

namespace otnsim {

// Everything a route may act on.
struct ControlContext {
  Network* network = nullptr;
  // What a restarted element starts with (elementStart of the settings).
  ElementStart start;
  // The bearer token every request must carry; empty: none is asked for.
  std::string token;
};

struct ControlRequest {
  std::string method;                             // "GET", "PUT", ...
  std::string path;                               // decoded, without the query
  std::multimap<std::string, std::string> query;  // decoded parameters
  std::string authorization;                      // the header's value, "" when absent
  std::string body;
};

struct ControlResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  // Headers of the answer beyond the content type (Allow, WWW-Authenticate).
  std::vector<std::pair<std::string, std::string>> headers;
  // The body's bytes of the memory budget (MemoryUse::kAnswers), held until
  // the server has taken the body; none for a body of at most
  // kUnreservedAnswer bytes.
  MemoryReservation memory;
};

// Answers up to this size take nothing from the memory budget: every fixed
// answer (an error, an action's counts, the process's metrics) is smaller,
// and the control threads hold one each at most. A longer one (a page of
// a walk or a list, per-element metrics) is refused with 507 when the
// budget has no room for it.
inline constexpr size_t kUnreservedAnswer = 64 * 1024;

// Answers one request: never throws, never changes anything when the
// answer is a 4xx for bad input. A body the memory budget has no room for
// is answered 507 instead. Bodies over kMaxControlBody are refused
// by the server before they get here.
void handleControlRequest(const ControlContext& context, const ControlRequest& request,
                          ControlResponse* response);

inline constexpr size_t kMaxControlBody = 1 << 20;

// One route: method, path pattern (with {name} for a path segment) and the
// query parameters it takes.
struct ControlRouteInfo {
  std::string method;
  std::string pattern;
  std::vector<std::string> query;
};
std::vector<ControlRouteInfo> controlRoutes();

// Compares two texts in time that depends on the length of `expected` only.
bool constantTimeEquals(const std::string& given, const std::string& expected);

}  // namespace otnsim
