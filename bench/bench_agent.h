// What the microbenchmarks share: the agent's MIB prepared in process, a
// community table that sends nothing anywhere, and request datagrams.
#pragma once

#include <cstdint>
#include <vector>

#include "load/wire.h"
#include "mib/port_tables.h"

namespace otnsim::bench {

// Installs the benchmark community table (read "public" and write "private"
// with the full view; one trap row whose address filter admits no
// destination, so notifications are built but never sent) and prepares the
// MIB as start-up does. Call once, before any benchmark runs.
void prepareAgent();

// An SNMPv2c request with community "public" and one binding per name.
std::vector<uint8_t> requestDatagram(uint8_t pduType, const char* const* names, int32_t count,
                                     int32_t maxRepetitions = 0);

// An SNMPv2c SetRequest with community "private": every name gets `value`
// (as otnsim-load's -s takes it: "s:TEXT", "i:N").
std::vector<uint8_t> setDatagram(const char* const* names, int32_t count, const char* value);

// Dotted text to a load::WireOid; aborts on bad text (benchmark set-up only).
load::WireOid wireOid(const char* text);

// The loopback address in network byte order, as the sender of requests.
uint32_t loopbackSender();

}  // namespace otnsim::bench
