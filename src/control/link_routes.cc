// The fibres between the elements, as `link` lines and the `topology` gave
// them, with what each is now: live, or inactive and why.
#include <string>

#include "control/routes.h"
#include "mib/standard_views/links.h"

namespace otnsim {
namespace {

constexpr uint32_t kDefaultPage = 100;
constexpr uint32_t kMaxPage = 1000;

Json endJson(const LinkEnd& end) {
  Json out;
  out["element"] = end.element;
  out["port"] = end.port;
  return out;
}

Json linkJson(uint64_t id, const Link& link) {
  Json out;
  out["id"] = id + 1;
  out["a"] = endJson(link.a);
  out["b"] = endJson(link.b);
  out["kind"] = link.kind == kOsc ? "osc" : "ots";
  if (link.lossCentiDb % 100 == 0) {
    out["lossDb"] = link.lossCentiDb / 100;
  } else {
    out["lossDb"] = static_cast<double>(link.lossCentiDb) / 100.0;
  }
  const std::string reason = processLinks.inactiveReason(link);
  out["state"] = reason.empty() ? "live" : "inactive";
  if (!reason.empty()) out["reason"] = reason;
  return out;
}

}  // namespace

// ?offset=N&limit=M: links offset + 1 .. offset + limit (ids count from 1),
// with `next` the offset of the page after, or null after the last.
void listLinks(const RouteCall& call, ControlResponse* response) {
  const uint64_t count = processLinks.linkCount();
  const auto size = static_cast<uint32_t>(count < UINT32_MAX ? count : UINT32_MAX);
  uint32_t offset = 0, limit = 0;
  if (!queryNumber(call, "offset", 0, 0, size, &offset, response) ||
      !queryNumber(call, "limit", kDefaultPage, 1, kMaxPage, &limit, response)) {
    return;
  }
  Json list = Json::array();
  const uint32_t end = size - offset < limit ? size : offset + limit;
  for (uint32_t id = offset; id < end; ++id) {
    Link link;
    if (processLinks.link(id, &link)) list.push_back(linkJson(id, link));
  }
  Json body;
  body["links"] = std::move(list);
  body["next"] = end < size ? Json(end) : Json(nullptr);
  answer(response, 200, body);
}

}  // namespace otnsim
