// The resident memory that writes cost in a network of elements: builds N
// elements in process (as start-up does), applies one scenario of Sets to
// every element through processRequest, and prints the growth of the
// process's resident memory and of the memory budget, per element.
//
//   otnsim_copies_bench [--elements N] [--scenario port|sequence|texts|all]
//
//   port      select profile 1, write the name of port 35
//   sequence  select profile 2, write port 35's name, select profile 1,
//             write it again
//   texts     write sysName.0
//   all       the three in turn (the default), each in a process of its own
//             so that none reuses memory another freed
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/network.h"
#include "agent/pipeline.h"
#include "bench/bench_agent.h"
#include "codec/tags.h"
#include "state/memory_budget.h"

namespace otnsim::bench {
namespace {

constexpr char kSelector[] = "1.3.6.1.4.1.6352.1.2.3.1.1.2.0";
constexpr char kPortName35[] = "1.3.6.1.4.1.7431.1.2.1.2.1.10.35";
constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";

uint64_t residentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// One Set of `name` to `value` on the current element; exits unless it is
// answered with noError.
void setOne(const char* name, const char* value) {
  const char* const names[] = {name};
  const std::vector<uint8_t> datagram = setDatagram(names, 1, value);
  uint8_t response[kMaxMessageSize];
  int32_t length = kMaxMessageSize;
  if (processRequest(datagram.data(), static_cast<int32_t>(datagram.size()), response, &length,
                     loopbackSender()) != 0) {
    std::fprintf(stderr, "bench: the Set of %s was not answered\n", name);
    std::exit(1);
  }
  // The error-status of a short SNMPv2c response: the INTEGER after the
  // request-id (four bytes, see load::kFirstRequestId).
  const auto* status = static_cast<const uint8_t*>(
      memmem(response, static_cast<size_t>(length), "\x02\x04\x01\x00\x00\x00", 6));
  if (status == nullptr || status[8] != 0) {
    std::fprintf(stderr, "bench: the Set of %s failed\n", name);
    std::exit(1);
  }
}

void applyScenario(const std::string& scenario) {
  if (scenario == "port") {
    setOne(kSelector, "s:1");
    setOne(kPortName35, "s:east");
  } else if (scenario == "sequence") {
    setOne(kSelector, "s:22");
    setOne(kPortName35, "s:east");
    setOne(kSelector, "s:1");
    setOne(kPortName35, "s:west");
  } else {
    setOne(kSysName, "s:renamed");
  }
}

void measure(uint32_t elements, const std::string& scenario) {
  memoryBudget().reset();
  Network network;
  network.create({.elements = elements, .address = htonl(0x7F010001), .port = 161});
  const uint64_t before = residentBytes();
  for (uint32_t k = 0; k < elements; ++k) {
    ElementScope scope(network.element(ElementIndex(k)));
    applyScenario(scenario);
  }
  const uint64_t after = residentBytes();
  const uint64_t budget = memoryBudget().used(MemoryUse::kElementCopies);
  std::printf(
      "%-8s elements %u: resident %llu KiB -> %llu KiB, %.0f bytes an element; budget "
      "%.0f bytes an element\n",
      scenario.c_str(), elements, static_cast<unsigned long long>(before / 1024),
      static_cast<unsigned long long>(after / 1024), static_cast<double>(after - before) / elements,
      static_cast<double>(budget) / elements);
  std::printf("RESULT scenario=%s elements=%u rss_per_element=%.0f budget_per_element=%.0f\n",
              scenario.c_str(), elements, static_cast<double>(after - before) / elements,
              static_cast<double>(budget) / elements);
}

}  // namespace
}  // namespace otnsim::bench

int main(int argc, char** argv) {
  uint32_t elements = 1'000'000;
  std::string scenario = "all";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--elements") == 0) {
      elements = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (std::strcmp(argv[i], "--scenario") == 0) {
      scenario = argv[i + 1];
    } else {
      std::fputs("usage: otnsim_copies_bench [--elements N] [--scenario port|sequence|texts|all]\n",
                 stderr);
      return 2;
    }
  }
  if (elements < 2 || elements > otnsim::kMaxElements) {
    std::fputs("otnsim_copies_bench: --elements 2 to 1000000\n", stderr);
    return 2;
  }
  otnsim::bench::prepareAgent();
  if (scenario == "all") {
    for (const char* each : {"port", "sequence", "texts"}) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        otnsim::bench::measure(elements, each);
        std::fflush(stdout);
        _exit(0);
      }
      int status = 0;
      if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return 1;
    }
  } else {
    otnsim::bench::measure(elements, scenario);
  }
  return 0;
}
