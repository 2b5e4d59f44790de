// GET /healthz, GET /v1/elements and GET /v1/elements/{element}.
#include <arpa/inet.h>

#include "agent/network.h"
#include "codec/pdu.h"
#include "control/routes.h"
#include "control/values.h"
#include "engine/operations.h"
#include "engine/uptime_clock.h"

namespace otnsim {
namespace {

// The limit a list request gets when it names none; a limit it does name must lie from 1 to
// kMaxPage.
constexpr uint32_t kDefaultPage = 100;
constexpr uint32_t kMaxPage = 1000;

// sysName.0 of SNMPv2-MIB.
constexpr Oid kSysNameInstance = oid({1, 3, 6, 1, 2, 1, 1, 5, 0});

// The current element as the list shows it. Reads quietly.
Json elementSummary(const ElementState& element) {
  QuietRead quiet;
  Json out;
  out["number"] = element.number;
  out["address"] = addressText(element.address);
  out["port"] = element.port;
  out["profile"] = element.indexProfile;
  out["uptime"] = uptimeNow();

  // The name is asked for through the agent's own Get handling, with a request built here, so the
  // list shows the value that handler gives.
  PduPtr request = newPdu(pduType::kGetRequest);
  PduPtr response = newPdu(pduType::kResponse);
  VarValue null;
  null.tag = tag::kNull;
  appendBinding(request.get(), kSysNameInstance.subIds, kSysNameInstance.count, null);
  (void)handleGet(*request, response.get(), 0xFFFFFFFFu);
  VarValue sysName;
  // A response without a binding, or a value that does not convert, shows as null and the rest of
  // the summary still goes out.
  if (response->bindings == nullptr || bindingToValue(*response->bindings, &sysName) != 0) {
    sysName.tag = tag::kNull;
  }
  out["sysName"] = valueJson(sysName);
  out["notificationsSent"] = element.notificationsSent;
  out["notificationsDropped"] = element.notificationsDropped;
  return out;
}

}  // namespace

// Answers 503 until snmpServing() holds, so a caller can poll this route to learn when the SNMP
// path is up.
void getHealth(const RouteCall&, ControlResponse* response) {
  if (!snmpServing()) {
    answerError(response, 503, "the SNMP path does not serve yet");
    return;
  }
  Json body;
  body["status"] = "serving";
  answer(response, 200, body);
}

// Pages by zero-based index, not by element number; numberOf turns each index into the number
// shown.
void listElements(const RouteCall& call, ControlResponse* response) {
  const uint32_t size = call.context.network->size();
  uint32_t offset = 0, limit = 0;
  if (!queryNumber(call, "offset", 0, 0, size, &offset, response) ||
      !queryNumber(call, "limit", kDefaultPage, 1, kMaxPage, &limit, response)) {
    return;
  }
  Json list = Json::array();
  // offset is at most size, so the subtraction cannot wrap, and offset + limit is computed only
  // when it fits. Size 250, offset 200, limit 100: 50 < 100, so end is 250. With offset 100, 150
  // are left and end is 200.
  const uint32_t end = size - offset < limit ? size : offset + limit;
  for (uint32_t k = offset; k < end; ++k) {
    const ElementNumber number = call.context.network->numberOf(ElementIndex(k));
    // Each element is read by its own call, so a page is no snapshot of one moment.
    list.push_back(readElement(call.context, number,
                               [](ElementState& element) { return elementSummary(element); }));
  }
  Json body;
  body["elements"] = std::move(list);
  // `next` is the offset to ask for next. An offset equal to size gives an empty list and null.
  body["next"] = end < size ? Json(end) : Json(nullptr);
  answer(response, 200, body);
}

void getElement(const RouteCall& call, ControlResponse* response) {
  ElementNumber number(0);
  if (!elementNumber(call, &number, response)) return;
  // One readElement call gathers the summary, counters, faults, clock and settings together.
  const Json body = readElement(call.context, number, [](ElementState& element) {
    Json out = elementSummary(element);
    const AgentCounters& c = element.counters;
    Json counters;
    counters["snmpInPkts"] = c.snmpInPkts;
    counters["snmpInBadVersions"] = c.snmpInBadVersions;
    counters["snmpInBadCommunityNames"] = c.snmpInBadCommunityNames;
    counters["snmpInBadCommunityUses"] = c.snmpInBadCommunityUses;
    counters["snmpInASNParseErrs"] = c.snmpInASNParseErrs;
    counters["snmpSilentDrops"] = c.snmpSilentDrops;
    counters["snmpProxyDrops"] = c.snmpProxyDrops;
    out["counters"] = counters;
    out["snmpEnableAuthenTraps"] = element.enableAuthenTraps;
    out["snmpSetSerialNo"] = element.snmpSetSerialNo;
    out["overrides"] = overrideCount(element);
    out["faults"] = faultsJson(element);
    out["clock"] = clockJson(element);
    out["settings"] = settingsJson(element);
    return out;
  });
  answer(response, 200, body);
}

}  // namespace otnsim
