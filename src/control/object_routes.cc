// The objects of an element: GET one instance, walk a subtree, PUT a value
// (a Set for a writable object, an override for any other) and DELETE an
// override.
#include <memory>
#include <span>

#include "agent/network.h"
#include "codec/pdu.h"
#include "control/routes.h"
#include "control/values.h"
#include "engine/operations.h"
#include "engine/overrides.h"
#include "engine/registry.h"
#include "state/override_map.h"

namespace otnsim {
namespace {

// Passed to the engine calls of this file, reads, Sets and bare lookups alike, so that they agree
// on which instances exist.
constexpr uint32_t kFullView = 0xFFFFFFFFu;
// The number of instances in one page of a walk when the caller gives no limit=, and below it the
// most a caller may ask for.
constexpr uint32_t kDefaultWalk = 100;
constexpr uint32_t kMaxWalk = 1000;

// One Get of `oid` on the current element, as the engine answers it.
PduPtr getOne(const Oid& oid) {
  // A Get carries names without values, so the binding goes out with a null. The handler's return
  // value is dropped: the caller finds a failure in the response's errorStatus, or as an exception
  // tag in the returned binding.
  PduPtr request = newPdu(pduType::kGetRequest);
  VarValue null;
  null.tag = tag::kNull;
  appendBinding(request.get(), oid.subIds, oid.count, null);
  PduPtr response = newPdu(pduType::kResponse);
  (void)handleGet(*request, response.get(), kFullView);
  return response;
}

// SNMPv2 reports a missing object or instance as a special tag in the binding's value, not as an
// error status, so getObject has to test the tag separately from errorStatus.
bool isException(int32_t valueTag) {
  return valueTag == tag::kNoSuchObject || valueTag == tag::kNoSuchInstance ||
         valueTag == tag::kEndOfMibView;
}

// The HTTP status of a refused Set.
int setFailureStatus(int32_t status) {
  // 400 means the value itself is at fault, 403 that writing is not permitted, and 404 that the
  // name fits nothing that can be set. Whatever is left becomes 409; genErr, for example, takes
  // the default branch.
  switch (status) {
    case errorStatus::wrongType:
    case errorStatus::wrongLength:
    case errorStatus::wrongEncoding:
    case errorStatus::wrongValue:
    case errorStatus::badValue:
      return 400;
    case errorStatus::noAccess:
    case errorStatus::notWritable:
    case errorStatus::readOnly:
    case errorStatus::authorizationError:
      return 403;
    case errorStatus::noCreation:
    case errorStatus::noSuchName:
    case errorStatus::inconsistentName:
      return 404;
    default:
      return 409;
  }
}

Json exceptionDetails(const std::string& exception) {
  Json details;
  details["exception"] = exception;
  return details;
}

// The registry entry whose instances `oid` names, or nullptr; *isName when
// `oid` is the object's own name rather than an instance of it.
const MibObject* objectOf(const Oid& oid, bool* isName) {
  // Read only after findObject has returned 1 or 2. A result of 2 says that the name lies below a
  // registered object, not that the element has the instance; setOne or overrideOne finds that out
  // for each element.
  int32_t position = 0;
  const int found = findObject(oid.subIds, oid.count, &position);
  *isName = found == 1;
  return found == 1 || found == 2 ? registryEntry(position) : nullptr;
}

// Needs both phases of a Set, test and commit, as well as the access level. An object that lacks
// one of them gets an override from putObject instead of a Set.
bool writable(const MibObject& object) {
  return object.test != nullptr && object.commit != nullptr && object.access >= kReadWrite;
}

// An SNMP Set of one binding on the current element, with the full view.
int32_t setOne(const Oid& oid, const OverrideValue& value) {
  // The request runs through the engine's own Set handling, and the outcome is read from the
  // response's errorStatus, where noError means success.
  PduPtr request = newPdu(pduType::kSetRequest);
  appendBinding(request.get(), oid.subIds, oid.count, overrideAsValue(value));
  PduPtr response = newPdu(pduType::kResponse);
  (void)handleSet(*request, response.get(), kFullView);
  return response->errorStatus;
}

// Puts `value` in place of the instance `oid` of the current element.
// Returns 0, or the HTTP status of the failure with *error set (507: the
// memory budget refused the override).
int overrideOne(ElementState& element, const Oid& oid, const OverrideValue& value,
                std::string* exception, std::string* error) {
  MibObject object;
  InstanceIndex index;
  // The lookup comes first so that an override can only replace an instance the element has; it
  // cannot create a new one. The object and index it fills in are not used further.
  const int found = lookupExact(oid.subIds, oid.count, kModeRead, kFullView, &object, &index);
  if (found != kFound) {
    *exception = found == kNoSuchInstance ? "noSuchInstance" : "noSuchObject";
    *error = "the element has no instance " + oidText(oid.subIds, oid.count);
    return 404;
  }
  // The map is made on the first override, so an element without overrides holds a null pointer.
  // Readers such as overrideCount and deleteObject test for that.
  if (element.overrides == nullptr) {
    element.overrides.reset(new OverrideMap);
  }
  const int put = element.overrides->put(std::span<const uint32_t>(oid.subIds, oid.count), value);
  // When put refuses the first entry of a map made just above, the map is still empty. Dropping it
  // restores the rule that a null pointer stands for no overrides.
  if (element.overrides->empty()) element.overrides.reset();
  if (put == kOverridesFull) {
    *error = "the element already overrides " + std::to_string(kMaxOverrides) + " instances";
    return 409;
  }
  // putObject recognizes this status and calls RangeOutcome::refused, which builds its own message
  // from the kind of memory use.
  if (put == kOverrideNoMemory) return kInsufficientStorage;
  return 0;
}

}  // namespace

size_t overrideCount(const ElementState& element) {
  return element.overrides == nullptr ? 0 : element.overrides->size();
}

void RangeOutcome::failed(ElementNumber number, int status, const std::string& error,
                          Json details) {
  // The first failure supplies the status, text and details, and later ones are merely counted. If
  // elements 3 and 7 fail, the answer describes element 3 and gives "failed" as 2.
  if (failures_++ > 0) return;
  status_ = status;
  error_ = "element " + std::to_string(number.value) + ": " + error;
  details_ = std::move(details);
  details_["number"] = number.value;
}

// Unlike failed, this replaces whatever an earlier failure recorded, so running out of memory
// decides the HTTP status of the whole answer. It also marks the outcome as stopped.
void RangeOutcome::refused(ElementNumber number, MemoryUse use) {
  ++failures_;
  stopped_ = true;
  status_ = kInsufficientStorage;
  error_ = "element " + std::to_string(number.value) + ": " + overMemoryError(use);
  details_ = overMemoryDetails(use);
  details_["number"] = number.value;
}

// Has to succeed before the element is changed. On false the refusal is already in *outcome and
// the caller leaves its loop; elements handled earlier in the range keep their changes.
bool madeForChange(const ControlContext& context, ElementNumber number, RangeOutcome* outcome) {
  if (context.network->tryTouch(context.network->indexOf(number)) != nullptr) return true;
  outcome->refused(number, MemoryUse::kElementCopies);
  return false;
}

// Reports partial success too: a Set on 10 elements of which 2 fail gives elements 10, changed 8
// and failed 2, under the status of the failure. Keys are written in order, so an entry of `extra`
// replaces an earlier one of the same name.
void RangeOutcome::answer(ControlResponse* response, Json extra) const {
  Json body;
  if (failures_ > 0) body["error"] = error_;
  for (auto& entry : details_.items()) body[entry.key()] = entry.value();
  body["elements"] = range_.count();
  body[what_] = done_;
  if (failures_ > 0) body["failed"] = failures_;
  for (auto& entry : extra.items()) body[entry.key()] = entry.value();
  // Qualified because the member function of the same name hides the free one here.
  otnsim::answer(response, status_, body);
}

void getObject(const RouteCall& call, ControlResponse* response) {
  ElementNumber number(0);
  Oid oid;
  // The parsing helpers write the error answer themselves, so returning is all that is left to do.
  if (!elementNumber(call, &number, response) || !pathOid(call, &oid, response)) return;
  readElement(call.context, number, [&](ElementState&) {
    QuietRead quiet;
    const PduPtr answered = getOne(oid);
    VarValue value;
    // A missing binding or one that cannot be decoded is treated as null, which lets the checks
    // below decide between an error and a null value.
    if (answered->bindings == nullptr || bindingToValue(*answered->bindings, &value) != 0) {
      value.tag = tag::kNull;
    }
    // Tested before errorStatus so that an absent instance gives 404 with the exception's name
    // rather than a 500.
    if (isException(value.tag)) {
      answerError(response, 404, "the element has no instance " + oidText(oid.subIds, oid.count),
                  exceptionDetails(typeName(value.tag)));
      return;
    }
    if (answered->errorStatus != errorStatus::noError) {
      Json details;
      details["errorStatus"] = errorStatusName(answered->errorStatus);
      answerError(response, 500, "the element could not read the instance", details);
      return;
    }
    answer(response, 200, instanceJson(oid.subIds, oid.count, value));
  });
}

void walkObjects(const RouteCall& call, ControlResponse* response) {
  ElementNumber number(0);
  uint32_t limit = 0;
  Oid root;
  if (!elementNumber(call, &number, response) || !pathOid(call, &root, response) ||
      !queryNumber(call, "limit", kDefaultWalk, 1, kMaxWalk, &limit, response)) {
    return;
  }
  // GetNext returns names after the cursor, so the root's own name is not listed, even if it is an
  // instance. On later pages the cursor is the last name already delivered.
  Oid cursor = root;
  if (const std::string* next = call.query("next")) {
    std::string error;
    if (!parseOidText(*next, &cursor, &error)) {
      answerError(response, 400, "bad next: " + error);
      return;
    }
    // A cursor outside the subtree would continue the walk somewhere other than in the subtree the
    // path names.
    if (!oidStartsWith(cursor, root)) {
      answerError(response, 400, "next " + *next + " lies outside the walked subtree");
      return;
    }
  }
  readElement(call.context, number, [&](ElementState&) {
    QuietRead quiet;
    Json objects = Json::array();
    bool more = true;
    for (uint32_t k = 0; k < limit && more; ++k) {
      PduPtr request = newPdu(pduType::kGetNextRequest);
      VarValue null;
      null.tag = tag::kNull;
      appendBinding(request.get(), cursor.subIds, cursor.count, null);
      PduPtr answered = newPdu(pduType::kResponse);
      (void)handleGetNext(*request, answered.get(), kFullView);
      const VarBind* binding = answered->bindings.get();
      VarValue value;
      // A value that cannot be decoded is listed as null. Its name is still known, so the walk can
      // go on past it.
      if (binding == nullptr || bindingToValue(*binding, &value) != 0) value.tag = tag::kNull;
      Oid found;
      if (binding != nullptr) {
        found.count = binding->nameLength;
        std::copy_n(binding->name.get(), found.count, found.subIds);
      }
      // GetNext does not know about the subtree and runs on into whatever follows, so the first
      // name outside the root ends the walk.
      if (binding == nullptr || value.tag == tag::kEndOfMibView || !oidStartsWith(found, root)) {
        more = false;
        break;
      }
      objects.push_back(instanceJson(found.subIds, found.count, value));
      cursor = found;
    }
    // Still true only when the loop ended because the page was full. With limit=100 and exactly
    // 100 instances, this look-ahead finds nothing more and `next` becomes null, which spares the
    // caller an empty page.
    if (more) {
      // Whether another instance follows in the subtree; the lookup reads no value.
      MibObject object;
      InstanceIndex index;
      Oid following;
      if (lookupNext(cursor.subIds, cursor.count, kFullView, &object, &index) == kFound) {
        composeInstanceOid(object.name.subIds, object.name.count, index.subIds, index.count,
                           following.subIds, &following.count);
      }
      more = following.count > 0 && oidStartsWith(following, root);
    }
    Json body;
    body["objects"] = std::move(objects);
    // Gives the last name delivered, not the one found by the look-ahead: the next page starts
    // after its cursor, so handing out the following name would skip it.
    body["next"] = more ? Json(oidText(cursor.subIds, cursor.count)) : Json(nullptr);
    answer(response, 200, body);
  });
}

void putObject(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  Oid oid;
  if (!elementRange(call, &range, response) || !pathOid(call, &oid, response)) return;
  OverrideValue value;
  std::string error;
  if (!readValue(call.body, &value, &error)) {
    answerError(response, 400, error);
    return;
  }
  bool isName = false;
  const MibObject* object = objectOf(oid, &isName);
  // The checks on value, name and type come before the loop, so a request that fails them changes
  // no element.
  if (object == nullptr || isName) {
    answerError(response, 404,
                "no instance " + oidText(oid.subIds, oid.count) +
                    (object == nullptr ? " (no object has that name)" : " (that is the object)"),
                exceptionDetails(object == nullptr ? "noSuchObject" : "noSuchInstance"));
    return;
  }
  if (object->tag != value.tag) {
    answerError(response, 400,
                "type " + typeName(value.tag) + " does not match the object's type " +
                    typeName(object->tag));
    return;
  }
  // Decided once from the registry entry, so the whole range is treated the same way, and reported
  // below as "action".
  const bool set = writable(*object);
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    if (outcome.stopped()) break;
    onElement(call.context, number, [&](ElementState& element) {
      if (set) {
        const int32_t status = setOne(oid, value);
        if (status == errorStatus::noError) return outcome.succeeded();
        Json details;
        details["errorStatus"] = errorStatusName(status);
        outcome.failed(number, setFailureStatus(status),
                       std::string("the Set was refused: ") + errorStatusName(status), details);
        return;
      }
      std::string exception, why;
      const int status = overrideOne(element, oid, value, &exception, &why);
      if (status == 0) return outcome.succeeded();
      if (status == kInsufficientStorage) return outcome.refused(number, MemoryUse::kOverrides);
      // `exception` stays empty when the element's override map is full, so that failure carries
      // no exception detail.
      outcome.failed(number, status, why,
                     exception.empty() ? Json::object() : exceptionDetails(exception));
    });
  }
  Json extra;
  extra["action"] = set ? "set" : "override";
  outcome.answer(response, extra);
}

void deleteObject(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  Oid oid;
  if (!elementRange(call, &range, response) || !pathOid(call, &oid, response)) return;
  RangeOutcome outcome(range, "removed");
  const std::span<const uint32_t> key(oid.subIds, static_cast<size_t>(oid.count));
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    onElement(call.context, number, [&](ElementState& element) {
      // An element without this override is neither a success nor a failure. If 4 of 10 elements
      // have it, the answer gives elements 10 and removed 4.
      if (element.overrides == nullptr) return;
      if (element.overrides->erase(key)) outcome.succeeded();
      // Removing the last entry drops the map as well, keeping the same rule as overrideOne.
      if (element.overrides->empty()) element.overrides.reset();
    });
  }
  outcome.answer(response);
}

}  // namespace otnsim
