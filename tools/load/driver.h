// One load-generating worker: a UDP socket with a window of outstanding
// requests to one target or a range of them, answers matched by request-id
// and source, latencies and counts recorded.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "load/targets.h"
#include "load/wire.h"

namespace otnsim::load {

enum class Operation { kGet, kGetNext, kGetBulk, kSet, kWalkNext, kWalkBulk };

struct LoadOptions {
  TargetRange targets;  // one target: a connected socket; more: each datagram addressed
  Spread spread = Spread::kRoundRobin;  // per request; a walk keeps the target it began on
  uint64_t seed = 1;                    // kUniform: the generator's seed, mixed with workerIndex
  int32_t workerIndex = 0;              // this worker among workerCount: where its turn starts,
  int32_t workerCount = 1;              // and its own random sequence
  Operation operation = Operation::kGet;
  std::string community = "public";
  int32_t version = 1;
  std::vector<WireOid> names;  // the bindings; a walk uses names[0] as its root
  WireValue setValue;
  int32_t window = 1;          // outstanding requests per worker, 1 to kMaxWindow
  int32_t sockets = 1;         // sockets per worker, 1 to kMaxSockets: slot i sends and is
                               // answered on socket i mod sockets
  uint16_t localPort = 0;      // not 0: every socket binds 127.0.0.1:localPort (SO_REUSEPORT,
                               // shared with every worker's) and is connected to a target of
                               // its own, socket j of worker w to target (w * sockets + j) mod
                               // the range's count (no two sockets may share one); each slot
                               // asks its socket's target. The agent sees one sender; the
                               // answers reach the socket that asked.
  double durationSeconds = 3;  // measured time
  double warmupSeconds = 0;    // run before measuring, not counted
  int32_t nonRepeaters = 0;
  int32_t maxRepetitions = 10;
  int32_t timeoutMs = 1000;
};

inline constexpr int32_t kMaxWindow = 1024;
inline constexpr int32_t kMaxSockets = 64;

struct LoadResult {
  uint64_t sent = 0;
  uint64_t answered = 0;              // well-formed answers matched to an outstanding request
  uint64_t bindings = 0;              // bindings in those answers
  uint64_t lost = 0;                  // requests that timed out
  uint64_t malformed = 0;             // datagrams that are no valid Response to what was sent
  uint64_t unmatched = 0;             // valid Responses to no outstanding request (late,
                                      // duplicate, or from another source than asked)
  uint64_t errorStatus = 0;           // answers with a non-zero error-status
  uint64_t walks = 0;                 // completed walks
  uint64_t walkSteps = 0;             // answers that the completed walks took
  uint64_t socketErrors = 0;          // failed sends; ICMP errors too with one target
  double seconds = 0;                 // measured time
  double cpuSeconds = 0;              // this worker's CPU time (user + system) while measuring
  std::vector<uint32_t> latenciesNs;  // one per answer, capped at 2^32-1 ns
};

// Runs one worker for warmupSeconds + durationSeconds and returns what it
// measured in the second period. Returns false with *error set when the
// socket cannot be opened or the request does not encode.
// Opens a socket on 127.0.0.1 with a free port that others may share
// (SO_REUSEPORT), for LoadOptions::localPort; returns its descriptor (keep it
// open while the workers run, then close it) and sets *port, or returns -1.
int reserveSharedPort(uint16_t* port);

[[nodiscard]] bool runWorker(const LoadOptions& options, LoadResult* result, std::string* error);

// Adds `part` into `total` (latencies appended).
void mergeResult(const LoadResult& part, LoadResult* total);

// The q-quantile (0..1) of the latencies in ns; reorders them. 0 when empty.
uint32_t latencyQuantile(std::vector<uint32_t>* latencies, double q);

}  // namespace otnsim::load
