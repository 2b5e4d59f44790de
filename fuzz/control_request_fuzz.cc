// The control API's request handler over the real MIB and a network of three
// elements, with their state kept from one input to the next (overrides,
// Sets, profiles and restarts stay in force).
//
// An input is METHOD-BYTE PATH '\n' QUERY '\n' BODY: the first byte picks the
// method, the query is split by the HTTP library's own parser, the rest is
// the body. Nothing is ever sent: the only trap row has its address filter on
// and no address.
#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "agent/network.h"
#include "agent/startup.h"
#include "control/control_api.h"
#include "control/json.h"
#include "notify/notification.h"
#include "state/community_table.h"
#include "state/element.h"

namespace {

using namespace otnsim;

[[noreturn]] void fail(const char* what) {
  __builtin_printf("invariant broken: %s\n", what);
  std::abort();
}

constexpr const char* kMethods[] = {"GET", "PUT", "POST", "DELETE", "PATCH", "HEAD", "OPTIONS"};

Network network;
ControlContext context;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (CommunityEntry& row : communityTable) row = CommunityEntry{};
  communityTable[0].kind = kTrapRow;
  communityTable[0].addressFilter = 1;
  communityTable[0].addressCount = 0;
  notificationBudget = NotificationBudget(0, 0);
  if (setUpMib() != 0) fail("setUpMib");
  network.create({3, ElementAddressing::kPort, 0x0100007F, 40000});
  for (uint32_t k = 0; k < network.size(); ++k) {
    ElementScope scope(network.element(ElementIndex(k)));
    startElement({});
  }
  context.network = &network;
  markServing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ControlRequest request;
  request.method = kMethods[data[0] % std::size(kMethods)];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t pathEnd = rest.find('\n');
  request.path = std::string(rest.substr(0, pathEnd));
  rest.remove_prefix(pathEnd == std::string_view::npos ? rest.size() : pathEnd + 1);
  const size_t queryEnd = rest.find('\n');
  httplib::Params params;
  httplib::detail::parse_query_text(std::string(rest.substr(0, queryEnd)), params);
  for (auto& [key, value] : params) request.query.emplace(key, value);
  rest.remove_prefix(queryEnd == std::string_view::npos ? rest.size() : queryEnd + 1);
  request.body = std::string(rest);

  ControlResponse response;
  handleControlRequest(context, request, &response);
  if (response.status < 200 || response.status > 599) fail("status out of range");
  if (response.contentType != "application/json") return 0;
  Json body;
  std::string error;
  if (!parseJson(response.body, &body, &error)) fail("an answer that is not JSON");
  if (!body.is_object()) fail("an answer that is not an object");
  if (response.status >= 400 && (!body.contains("error") || !body["error"].is_string())) {
    fail("an error answer without its error");
  }
  return 0;
}
