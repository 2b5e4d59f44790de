#include "access/authorize.h"

#include <cstring>

#include "codec/tags.h"
#include "notify/notification.h"
#include "state/community_table.h"

namespace otnsim {
namespace {

// The row kind a PDU type needs, or kEmptyRow when the agent serves no such
// request.
int32_t requiredKind(uint32_t pduType) {
  switch (pduType) {
    case pduType::kGetRequest:
    case pduType::kGetNextRequest:
    case pduType::kGetBulkRequest:
      return kReadRow;
    case pduType::kSetRequest:
      return kWriteRow;
    default:
      return kEmptyRow;
  }
}

// Row texts are NUL-terminated and at most 63 bytes, so a received
// community holding a NUL byte matches no row.
bool carries(const CommunityEntry& row, const uint8_t* community, int32_t communityLength) {
  const size_t rowLength = strnlen(row.community, sizeof row.community - 1);
  return communityLength >= 0 && rowLength == static_cast<size_t>(communityLength) &&
         (rowLength == 0 || std::memcmp(row.community, community, rowLength) == 0);
}

bool admits(const CommunityEntry& row, const IpAddress& sourceAddress) {
  if (row.addressFilter == 0) return true;
  const int32_t count = row.addressCount < kMaxRowAddresses ? row.addressCount : kMaxRowAddresses;
  for (int32_t i = 0; i < count; ++i) {
    if (row.addresses[i] == sourceAddress) return true;
  }
  return false;
}

}  // namespace

int authorizeRequest(uint32_t pduType, const uint8_t* community, int32_t communityLength,
                     const IpAddress& sourceAddress, uint32_t* viewMaskOut) {
  const int32_t kind = requiredKind(pduType);
  if (kind == kEmptyRow) return kUnservedPduType;

  const CommunityEntry* matched = nullptr;
  for (const CommunityEntry& row : communityTable) {
    if (row.kind != kind || !carries(row, community, communityLength)) continue;
    matched = &row;
    break;
  }
  if (matched == nullptr) {
    (void)sendAuthenticationFailure();
    return kUnknownCommunity;
  }
  if (!admits(*matched, sourceAddress)) return kSenderRefused;
  *viewMaskOut = matched->viewMask;
  return kAuthorized;
}

}  // namespace otnsim
