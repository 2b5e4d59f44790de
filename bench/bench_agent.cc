/*
 * Sets up the agent in process and builds the SNMP datagrams that the benchmarks feed to it.
 * prepareAgent fills the global communityTable and then the MIB; the two datagram builders use the
 * community names it installs, so a changed name must change in both places. Both builders convert
 * names through wireOid and encode with load::encodeRequest. Bad input ends the process with
 * status 1, so callers have no error to check.
 */
#include "bench/bench_agent.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/startup.h"
#include "mib/mib.h"
#include "mib/port_tables.h"
#include "state/community_table.h"

namespace otnsim::bench {

void prepareAgent() {
  // Resets every row first, so the fields not assigned below hold their defaults whatever the
  // table held before.
  for (CommunityEntry& row : communityTable) row = CommunityEntry{};
  communityTable[0].kind = kReadRow;
  std::strcpy(communityTable[0].community, "public");
  communityTable[0].viewMask = 0xFFFFFFFF;
  communityTable[1].kind = kTrapRow;
  std::strcpy(communityTable[1].community, "public");
  communityTable[1].addressFilter = 1;  // and addressCount 0: no destination
  communityTable[2].kind = kWriteRow;
  std::strcpy(communityTable[2].community, "private");
  communityTable[2].viewMask = 0xFFFFFFFF;
  if (setUpMib() != 0) {
    std::fputs("bench: MIB set-up failed\n", stderr);
    std::exit(1);
  }
}

load::WireOid wireOid(const char* text) {
  load::WireOid oid;
  if (!load::parseDottedOid(text, &oid)) {
    std::fprintf(stderr, "bench: bad object identifier %s\n", text);
    std::exit(1);
  }
  return oid;
}

std::vector<uint8_t> requestDatagram(uint8_t pduType, const char* const* names, int32_t count,
                                     int32_t maxRepetitions) {
  static const uint8_t kPublic[] = {'p', 'u', 'b', 'l', 'i', 'c'};
  std::vector<load::WireOid> oids;
  for (int32_t i = 0; i < count; ++i) oids.push_back(wireOid(names[i]));
  load::RequestHeader header;
  header.pduType = pduType;
  // On the wire, version 1 means SNMPv2c.
  header.version = 1;
  header.community = kPublic;
  // The array has no terminating zero, so sizeof gives exactly the 6 characters.
  header.communityLength = sizeof kPublic;
  header.maxRepetitions = maxRepetitions;
  std::vector<uint8_t> datagram(1500);
  const int32_t length = load::encodeRequest(header, load::kFirstRequestId, oids.data(), count,
                                             nullptr, datagram.data(), 1500, nullptr);
  if (length < 0) std::exit(1);
  datagram.resize(static_cast<size_t>(length));
  return datagram;
}

std::vector<uint8_t> setDatagram(const char* const* names, int32_t count, const char* value) {
  static const uint8_t kPrivate[] = {'p', 'r', 'i', 'v', 'a', 't', 'e'};
  std::vector<load::WireOid> oids;
  for (int32_t i = 0; i < count; ++i) oids.push_back(wireOid(names[i]));
  load::WireValue wireValue;
  if (!load::parseWireValue(value, &wireValue)) {
    std::fprintf(stderr, "bench: bad value %s\n", value);
    std::exit(1);
  }
  load::RequestHeader header;
  header.pduType = 0xA3;
  header.version = 1;
  header.community = kPrivate;
  header.communityLength = sizeof kPrivate;
  std::vector<uint8_t> datagram(1500);
  // The one wireValue serves all count names. copies_rss.cc finds the error status by searching
  // the response for this request id's encoded bytes, so another id here would break that check.
  const int32_t length = load::encodeRequest(header, load::kFirstRequestId, oids.data(), count,
                                             &wireValue, datagram.data(), 1500, nullptr);
  if (length < 0) std::exit(1);
  datagram.resize(static_cast<size_t>(length));
  return datagram;
}

uint32_t loopbackSender() {
  return htonl(INADDR_LOOPBACK);
}

}  // namespace otnsim::bench
