// processRequest end to end over the real MIB, with its state kept from one
// input to the next as a running agent keeps it (Sets of sysName, of the
// profile selector and of the port columns stay in force).
//
// Nothing is ever sent: the only trap row has its address filter on and no
// address, so notifications are built and distributed to nobody.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/pipeline.h"
#include "agent/startup.h"
#include "codec/message.h"
#include "codec/pdu.h"
#include "codec/tags.h"
#include "state/community_table.h"
#include "state/counters.h"
#include "state/element.h"

namespace {

using namespace otnsim;

[[noreturn]] void fail(const char* what) {
  __builtin_printf("invariant broken: %s\n", what);
  std::abort();
}

void setRow(CommunityEntry* row, int32_t kind, const char* community, uint32_t viewMask) {
  *row = CommunityEntry{};
  row->kind = kind;
  std::strncpy(row->community, community, sizeof row->community - 1);
  row->viewMask = viewMask;
}

// Requests from 127.0.0.1, in network byte order.
constexpr uint8_t kSenderBytes[4] = {127, 0, 0, 1};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (CommunityEntry& row : communityTable) row = CommunityEntry{};
  setRow(&communityTable[0], kReadRow, "public", 0xFFFFFFFF);
  setRow(&communityTable[1], kWriteRow, "public", 0xFFFFFFFF);
  setRow(&communityTable[2], kReadRow, "marlin", 0x0000FFFF);
  setRow(&communityTable[3], kWriteRow, "private", 0xFFFFFFFF);
  // A read row that admits nobody: exercises the address filter.
  setRow(&communityTable[4], kReadRow, "filtered", 0xFFFFFFFF);
  communityTable[4].addressFilter = 1;
  setRow(&communityTable[5], kTrapRow, "public", 0xFFFFFFFF);
  communityTable[5].addressFilter = 1;
  communityTable[5].addressCount = 0;
  if (setUpMib() != 0) fail("setUpMib");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> datagram(data, data + std::min<size_t>(size, kMaxMessageSize));
  uint32_t sender = 0;
  std::memcpy(&sender, kSenderBytes, sizeof sender);
  uint8_t response[kMaxMessageSize];
  int32_t responseLength = kMaxMessageSize;
  const uint32_t inPktsBefore = currentElement().counters.snmpInPkts;
  const int result = processRequest(datagram.data(), static_cast<int32_t>(datagram.size()),
                                    response, &responseLength, sender);
  if (currentElement().counters.snmpInPkts != inPktsBefore + 1)
    fail("snmpInPkts did not grow by one");
  if (result == -1) return 0;
  if (result != 0) fail("unknown processRequest result");
  if (responseLength <= 0 || responseLength > kMaxMessageSize) fail("response length");

  // A response is a well-formed Response-PDU that echoes the request's
  // request-id, version and community.
  PduPtr request = newPdu(0);
  uint8_t community[kMaxCommunityLength + 1];
  int32_t communityLength = 0;
  int32_t version = 0;
  if (decodeMessage(request.get(), datagram.data(), static_cast<int32_t>(datagram.size()),
                    community, kMaxCommunityLength, &communityLength, &version) != kDecoded) {
    fail("a request that was answered does not decode");
  }
  PduPtr answer = newPdu(0);
  uint8_t answerCommunity[kMaxCommunityLength + 1];
  int32_t answerCommunityLength = 0;
  int32_t answerVersion = 0;
  if (decodeMessage(answer.get(), response, responseLength, answerCommunity, kMaxCommunityLength,
                    &answerCommunityLength, &answerVersion) != kDecoded) {
    fail("the response does not decode");
  }
  if (answer->type != pduType::kResponse) fail("the response is not a Response-PDU");
  if (answer->requestId != request->requestId) fail("request-id not echoed");
  if (answerVersion != version || answerCommunityLength != communityLength ||
      std::memcmp(answerCommunity, community, communityLength) != 0) {
    fail("version or community not echoed");
  }
  return 0;
}
