/*
 * Answers reads from an element's stored overrides: the entry's name and the index are joined into
 * the full instance OID, which is the map's key, and a hit is converted to a VarValue.
 */
#include "engine/overrides.h"

#include <span>

#include "state/element.h"

namespace otnsim {

bool overriddenValue(const MibObject& object, const InstanceIndex& index, VarValue* value) {
  const OverrideMap* map = currentElement().overrides.get();
  if (map == nullptr || map->empty()) return false;
  uint32_t instance[kMaxSubIds];
  int32_t length = 0;
  // The composer clamps both parts to kMaxSubIds in total, so the array cannot overflow.
  composeInstanceOid(object.name.subIds, object.name.count, index.subIds, index.count, instance,
                     &length);
  const OverrideValue* found = map->find(std::span<const uint32_t>(instance, length));
  // A miss leaves *value untouched, so getValue can still pass it to the get handler.
  if (found == nullptr) return false;
  *value = overrideAsValue(*found);
  return true;
}

VarValue overrideAsValue(const OverrideValue& stored) {
  VarValue value;
  value.tag = stored.tag;
  switch (stored.tag) {
    case tag::kOctetString:
    case tag::kOpaque:
    case tag::kIpAddress:
      value.setBytes(stored.bytes.data(), static_cast<int32_t>(stored.bytes.size()));
      break;
    case tag::kObjectId:
      value.setBytes(stored.subIds.data(), static_cast<int32_t>(stored.subIds.size()));
      break;
    // Here data carries part of the number, not an address.
    case tag::kCounter64:
      value.value = stored.number;
      value.data = stored.low;
      break;
    default:
      value.value = stored.number;
      break;
  }
  return value;
}

}  // namespace otnsim
