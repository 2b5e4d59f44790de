// Actions on elements: select a port profile, restart, send a notification.
#include <vector>

#include "agent/element_factory.h"
#include "codec/pdu.h"
#include "control/routes.h"
#include "control/values.h"
#include "engine/operations.h"
#include "engine/overrides.h"
#include "mib/port_tables.h"
#include "mib/standard_views/if_writes.h"
#include "notify/notification.h"

namespace otnsim {
namespace {

constexpr uint32_t kFullView = 0xFFFFFFFFu;

// At most this many objects ride on one notification (more could not fit
// one message anyway).
constexpr size_t kMaxNotificationObjects = 32;

struct NamedTrap {
  const char* name;
  Oid oid;
};

// The generic notifications of SNMPv2-MIB (RFC 3418), by name.
constexpr NamedTrap kNamedTraps[] = {
    {"coldStart", oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 1})},
    {"warmStart", oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 2})},
    {"linkDown", oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 3})},
    {"linkUp", oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 4})},
    {"authenticationFailure", oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 5})},
};

// One object of a notification: its name and, unless it is to carry the
// element's current value, the value.
struct NotificationObject {
  Oid name;
  bool hasValue = false;
  OverrideValue value;
};

// The names kNamedTraps gives, for messages.
std::string trapNames() {
  // Each name brings its own ", ", so the list runs on into the last choice: "...,
  // authenticationFailure, or a dotted OID".
  std::string names;
  for (const NamedTrap& entry : kNamedTraps) names += std::string(entry.name) + ", ";
  return names + "or a dotted OID";
}

// Checks the whole body before an element is touched. On false the 400 answer is already in
// `response`, and `trap` and `objects` may be partly filled, so the caller must return without
// using them.
bool readNotification(const Json& body, Oid* trap, std::vector<NotificationObject>* objects,
                      ControlResponse* response) {
  if (!onlyMembers(body, {"trap", "objects"}, "the notification", response)) return false;
  const Json* given = member(body, "trap");
  if (given == nullptr || !given->is_string()) {
    answerError(response, 400, "\"trap\" must be a string: " + trapNames());
    return false;
  }
  const std::string& name = given->get_ref<const std::string&>();
  bool named = false;
  for (const NamedTrap& entry : kNamedTraps) {
    if (name == entry.name) {
      *trap = entry.oid;
      named = true;
    }
  }
  // A name that starts as an OID does is taken for one.
  const bool dotted = !name.empty() && (name[0] == '.' || (name[0] >= '0' && name[0] <= '9'));
  std::string error;
  if (!named && !dotted) {
    answerError(response, 400,
                "bad trap \"" + name.substr(0, 40) + "\": no notification has that name (" +
                    trapNames() + ")");
    return false;
  }
  // The dotted form is parsed only when no name matched, since a match has already set *trap. At
  // most 40 bytes of the input are echoed in the message.
  if (!named && !parseOidText(name, trap, &error)) {
    answerError(response, 400, "bad trap \"" + name.substr(0, 40) + "\": " + error);
    return false;
  }
  const Json* list = member(body, "objects");
  // "objects" may be left out: the list stays empty and the notification carries no objects from
  // the request.
  if (list == nullptr) return true;
  if (!list->is_array() || list->size() > kMaxNotificationObjects) {
    answerError(response, 400,
                "\"objects\" must be an array of at most " +
                    std::to_string(kMaxNotificationObjects) + " objects");
    return false;
  }
  for (const Json& item : *list) {
    if (!item.is_object()) {
      answerError(response, 400,
                  "each of \"objects\" must be an object {\"oid\", \"type\", \"value\"}");
      return false;
    }
    if (!onlyMembers(item, {"oid", "type", "value"}, "an object", response)) return false;
    NotificationObject object;
    const Json* oid = member(item, "oid");
    const Json* type = member(item, "type");
    const Json* value = member(item, "value");
    // When "oid" is missing or not a string, the || stops before parseOidText runs. The answer
    // below therefore adds a reason only when `error` has text.
    if (oid == nullptr || !oid->is_string() ||
        !parseOidText(oid->get_ref<const std::string&>(), &object.name, &error)) {
      answerError(response, 400,
                  "each object needs \"oid\", a dotted OID" +
                      (error.empty() ? std::string() : ": " + error));
      return false;
    }
    // The two null tests differ exactly when one of the pair is given without the other. With
    // neither, hasValue stays false and postNotification reads the value from each element.
    if ((type == nullptr) != (value == nullptr)) {
      answerError(response, 400, "an object gives both \"type\" and \"value\", or neither");
      return false;
    }
    if (type != nullptr) {
      if (!readTypedValue(*type, *value, &object.value, &error)) {
        answerError(response, 400, error);
        return false;
      }
      object.hasValue = true;
    }
    // Objects keep the order of the request, and an OID given twice is kept twice.
    objects->push_back(std::move(object));
  }
  return true;
}

// The current element's value of `name` (a copy); false when it has none.
bool currentValue(const Oid& name, OverrideValue* out) {
  // Lives until the function returns, so it covers the handleGet below.
  QuietRead quiet;
  // The value is read the way a manager would read it: a Get of one binding with a null value, run
  // on the current element, whose answer is then decoded. The caller must therefore be inside
  // onElement.
  PduPtr request = newPdu(pduType::kGetRequest);
  VarValue null;
  null.tag = tag::kNull;
  appendBinding(request.get(), name.subIds, name.count, null);
  PduPtr response = newPdu(pduType::kResponse);
  (void)handleGet(*request, response.get(), kFullView);
  VarValue value;
  if (response->bindings == nullptr || bindingToValue(*response->bindings, &value) != 0) {
    return false;
  }
  // An exception tag arrives as the value of an otherwise good answer, so the error status alone
  // does not tell that the instance is missing.
  if (response->errorStatus != errorStatus::noError || value.tag == tag::kNoSuchObject ||
      value.tag == tag::kNoSuchInstance || value.tag == tag::kNull) {
    return false;
  }
  *out = OverrideValue{};
  out->tag = static_cast<uint8_t>(value.tag);
  // What value.value means depends on the tag: a count of bytes for the string types, a count of
  // arcs for an OID, the high half of a Counter64, and the number itself otherwise. A Counter64 of
  // 4294967298 gives number 1 and low 2. Bytes and arcs are copied because `response` ends with
  // this function.
  switch (value.tag) {
    case tag::kOctetString:
    case tag::kOpaque:
    case tag::kIpAddress:
      out->bytes.assign(value.bytes(), value.bytes() + value.value);
      break;
    case tag::kObjectId:
      out->subIds.assign(value.subIds(), value.subIds() + value.value);
      break;
    case tag::kCounter64:
      out->number = value.value;
      out->low = static_cast<uint32_t>(value.data);
      break;
    default:
      out->number = value.value;
      break;
  }
  return true;
}

}  // namespace

// Stops at the first field that is not allowed and answers 400 with the fields that are.
// {"profil": 1} sent to postProfile gives: unknown field "profil" in the body (fields: profile).
// Allowed fields that are missing are not reported here; callers check for those themselves.
bool onlyMembers(const Json& object, std::initializer_list<const char*> allowed, const char* where,
                 ControlResponse* response) {
  for (const auto& entry : object.items()) {
    bool known = false;
    for (const char* name : allowed) known = known || entry.key() == name;
    if (!known) {
      std::string names;
      for (const char* name : allowed) names += std::string(names.empty() ? "" : ", ") + name;
      answerError(response, 400,
                  "unknown field \"" + entry.key().substr(0, 40) + "\" in " + where +
                      " (fields: " + names + ")");
      return false;
    }
  }
  return true;
}

// Range, fields and value are all checked before the loop, so bad input changes no element. Once
// the loop runs, a break leaves the elements already done as changed.
void postProfile(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  if (!onlyMembers(call.body, {"profile"}, "the body", response)) return;
  int64_t profile = 0;
  std::string error;
  // A missing "profile" reaches readInteger as a null pointer and gets the same fixed answer as a
  // value out of range; the text in `error` is not used.
  if (!readInteger(member(call.body, "profile"), "profile", 0, 2, &profile, &error)) {
    answerError(response, 400, "\"profile\" must be 0, 1 or 2");
    return;
  }
  const auto selector = static_cast<int32_t>(profile);
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    // What a write of the selector does, with the selector's own commit.
    onElement(call.context, number, [&](ElementState& element) {
      // selectPortProfile takes no element and acts on the one onElement made current. Comparing
      // before and after keeps a request for the profile already selected from being noted as a
      // switch.
      const int32_t before = element.indexProfile;
      selectPortProfile(selector);
      if (element.indexProfile != before) noteProfileSwitch();
    });
    outcome.succeeded();
  }
  outcome.answer(response);
}

// The restart comes before the notification, so that coldStart is sent from the element's new
// state. The element counts as restarted whatever sending gives, as that result is dropped.
void postRestart(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  RangeOutcome outcome(range, "restarted");
  Network& network = *call.context.network;
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    onElement(call.context, number, [&](ElementState&) {
      // Made again as start-up made it, answering where it did, with its
      // notification budget as it stands.
      restartElement(network.shape(), network.indexOf(number), call.context.start);
      (void)sendGenericNotification(kColdStart);
    });
    outcome.succeeded();
  }
  outcome.answer(response);
}

// The body is read once, but the message is built anew for each element, because objects without a
// value take that element's own.
void postNotification(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  Oid trap;
  std::vector<NotificationObject> objects;
  if (!readNotification(call.body, &trap, &objects, response)) return;
  RangeOutcome outcome(range, "notified");
  uint64_t sent = 0, dropped = 0;
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    onElement(call.context, number, [&](ElementState& element) {
      // names[i] and held[i] belong to the same object, so each pass must add to both or give the
      // element up.
      std::vector<Oid> names;
      std::vector<OverrideValue> held;
      names.reserve(objects.size());
      held.reserve(objects.size());
      for (const NotificationObject& object : objects) {
        names.push_back(object.name);
        if (object.hasValue) {
          held.push_back(object.value);
        } else if (OverrideValue current; currentValue(object.name, &current)) {
          held.push_back(std::move(current));
        } else {
          Json details;
          details["exception"] = "noSuchInstance";
          outcome.failed(
              number, 404,
              "the element has no instance " + oidText(object.name.subIds, object.name.count),
              details);
          // Leaves only the lambda: this element is recorded as failed, nothing is sent for it,
          // and the loop goes on to the next.
          return;
        }
      }
      // Made in a second pass, once `held` is complete and no longer moves its elements; `held`
      // must outlive `values`.
      std::vector<VarValue> values;
      for (const OverrideValue& value : held) values.push_back(overrideAsValue(value));
      uint8_t message[kMaxMessageSize];
      int32_t length = kMaxMessageSize;
      // The time stamp reads the clock, which would reseed the random source.
      const uint32_t randomState = element.randomState;
      const int built = buildNotification(trap, names.data(), values.data(),
                                          static_cast<int32_t>(names.size()), message, &length);
      // Put back before the result is looked at, so that a failed build leaves the random sequence
      // untouched too.
      element.randomState = randomState;
      if (built != 0) {
        outcome.failed(number, 400, "the notification does not fit in one message");
        return;
      }
      // The element's counters run on across notifications, so the difference is what this one
      // added: 120 before and 123 after adds 3 to the total. An element whose datagrams were
      // dropped still counts as notified; the drops show in datagramsDropped.
      const uint64_t sentBefore = element.notificationsSent;
      const uint64_t droppedBefore = element.notificationsDropped;
      (void)distributeNotification(message, length, 0);
      sent += element.notificationsSent - sentBefore;
      dropped += element.notificationsDropped - droppedBefore;
      outcome.succeeded();
    });
  }
  Json extra;
  extra["datagramsSent"] = sent;
  extra["datagramsDropped"] = dropped;
  outcome.answer(response, extra);
}

}  // namespace otnsim
