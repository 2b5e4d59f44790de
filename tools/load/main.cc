// otnsim-load: drives an SNMP agent on loopback with Get, GetNext, GetBulk,
// Set or walk requests from a window of outstanding requests, and reports
// throughput, losses and latency percentiles.
#include <arpa/inet.h>
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "load/driver.h"
#include "load/wire.h"

namespace {

using otnsim::load::LoadOptions;
using otnsim::load::LoadResult;
using otnsim::load::Operation;

constexpr char kUsage[] =
    "usage: otnsim-load [OPTIONS] HOST:PORT OID...\n"
    "  -o, --operation OP      get, getnext, getbulk, set, walk (GetNext) or bulkwalk\n"
    "                          (GetBulk); default get\n"
    "  -c, --community TEXT    default public\n"
    "  -v, --version 1|2c      default 2c\n"
    "  -w, --window N          outstanding requests per thread, 1 to 1024; default 1\n"
    "  -d, --duration SECONDS  measured time; default 3\n"
    "  -W, --warmup SECONDS    unmeasured time before it; default 0\n"
    "  -r, --max-repetitions N GetBulk max-repetitions; default 10\n"
    "  -n, --non-repeaters N   GetBulk non-repeaters; default 0\n"
    "  -t, --timeout MS        a request unanswered this long is lost and resent; default 1000\n"
    "  -T, --threads N         workers, each with its own socket and window; default 1\n"
    "  -s, --value VALUE       Set value: i:NUMBER, s:TEXT, x:HEXBYTES or null\n"
    "  -q, --quiet             print only the RESULT line\n"
    "A walk starts at the first OID and runs to the end of its subtree, again and again;\n"
    "each window slot walks on its own. HOST must be an address in 127.0.0.0/8.\n";

struct Settings {
  LoadOptions load;
  int32_t threads = 1;
  bool quiet = false;
};

bool parseNumber(const char* text, long long low, long long high, long long* out) {
  char* rest = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &rest, 10);
  if (*text == '\0' || *rest != '\0' || errno != 0 || value < low || value > high) return false;
  *out = value;
  return true;
}

bool parseSeconds(const char* text, double* out) {
  char* rest = nullptr;
  const double value = std::strtod(text, &rest);
  if (*text == '\0' || *rest != '\0' || !(value >= 0) || value > 3600) return false;
  *out = value;
  return true;
}

bool parseOperation(const char* text, Operation* out) {
  static constexpr struct {
    const char* name;
    Operation operation;
  } kOperations[] = {
      {"get", Operation::kGet},         {"getnext", Operation::kGetNext},
      {"getbulk", Operation::kGetBulk}, {"set", Operation::kSet},
      {"walk", Operation::kWalkNext},   {"bulkwalk", Operation::kWalkBulk},
  };
  for (const auto& entry : kOperations) {
    if (std::strcmp(text, entry.name) == 0) {
      *out = entry.operation;
      return true;
    }
  }
  return false;
}

// Loopback only: this tool floods its target.
bool parseTarget(const char* text, sockaddr_in* target) {
  const char* colon = std::strrchr(text, ':');
  if (colon == nullptr) return false;
  std::string host(text, static_cast<size_t>(colon - text));
  if (host == "localhost") host = "127.0.0.1";
  long long port = 0;
  if (!parseNumber(colon + 1, 1, 65535, &port)) return false;
  *target = sockaddr_in{};
  target->sin_family = AF_INET;
  target->sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &target->sin_addr) != 1) return false;
  return (ntohl(target->sin_addr.s_addr) >> 24) == 127;
}

bool parseArguments(int argc, char** argv, Settings* settings) {
  static const option kLong[] = {
      {"operation", required_argument, nullptr, 'o'},
      {"community", required_argument, nullptr, 'c'},
      {"version", required_argument, nullptr, 'v'},
      {"window", required_argument, nullptr, 'w'},
      {"duration", required_argument, nullptr, 'd'},
      {"warmup", required_argument, nullptr, 'W'},
      {"max-repetitions", required_argument, nullptr, 'r'},
      {"non-repeaters", required_argument, nullptr, 'n'},
      {"timeout", required_argument, nullptr, 't'},
      {"threads", required_argument, nullptr, 'T'},
      {"value", required_argument, nullptr, 's'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  LoadOptions& load = settings->load;
  bool haveValue = false;
  long long number = 0;
  int option = 0;
  while ((option = getopt_long(argc, argv, "o:c:v:w:d:W:r:n:t:T:s:qh", kLong, nullptr)) != -1) {
    bool ok = true;
    switch (option) {
      case 'o':
        ok = parseOperation(optarg, &load.operation);
        break;
      case 'c':
        load.community = optarg;
        ok = load.community.size() <= 255;
        break;
      case 'v':
        ok = std::strcmp(optarg, "1") == 0 || std::strcmp(optarg, "2c") == 0;
        load.version = std::strcmp(optarg, "1") == 0 ? 0 : 1;
        break;
      case 'w':
        ok = parseNumber(optarg, 1, otnsim::load::kMaxWindow, &number);
        load.window = static_cast<int32_t>(number);
        break;
      case 'd':
        ok = parseSeconds(optarg, &load.durationSeconds) && load.durationSeconds > 0;
        break;
      case 'W':
        ok = parseSeconds(optarg, &load.warmupSeconds);
        break;
      case 'r':
        ok = parseNumber(optarg, 0, INT32_MAX, &number);
        load.maxRepetitions = static_cast<int32_t>(number);
        break;
      case 'n':
        ok = parseNumber(optarg, 0, INT32_MAX, &number);
        load.nonRepeaters = static_cast<int32_t>(number);
        break;
      case 't':
        ok = parseNumber(optarg, 1, 60000, &number);
        load.timeoutMs = static_cast<int32_t>(number);
        break;
      case 'T':
        ok = parseNumber(optarg, 1, 64, &number);
        settings->threads = static_cast<int32_t>(number);
        break;
      case 's':
        ok = otnsim::load::parseWireValue(optarg, &load.setValue);
        haveValue = true;
        break;
      case 'q':
        settings->quiet = true;
        break;
      default:
        return false;
    }
    if (!ok) {
      std::fprintf(stderr, "otnsim-load: bad value for -%c: %s\n", option, optarg);
      return false;
    }
  }
  if (optind + 2 > argc || !parseTarget(argv[optind], &load.target)) return false;
  for (int i = optind + 1; i < argc; ++i) {
    otnsim::load::WireOid name;
    if (!otnsim::load::parseDottedOid(argv[i], &name)) {
      std::fprintf(stderr, "otnsim-load: bad object identifier: %s\n", argv[i]);
      return false;
    }
    load.names.push_back(name);
  }
  if (load.operation == Operation::kSet && !haveValue) {
    std::fprintf(stderr, "otnsim-load: set needs --value\n");
    return false;
  }
  return true;
}

void printResult(const Settings& settings, LoadResult* total) {
  const double seconds = total->seconds > 0 ? total->seconds : 1;
  const double requests = static_cast<double>(total->answered) / seconds;
  const double bindings = static_cast<double>(total->bindings) / seconds;
  const double walks = static_cast<double>(total->walks) / seconds;
  const double stepsPerWalk =
      total->walks > 0 ? static_cast<double>(total->walkSteps) / static_cast<double>(total->walks)
                       : 0;
  const double p50 = otnsim::load::latencyQuantile(&total->latenciesNs, 0.50) / 1e3;
  const double p90 = otnsim::load::latencyQuantile(&total->latenciesNs, 0.90) / 1e3;
  const double p99 = otnsim::load::latencyQuantile(&total->latenciesNs, 0.99) / 1e3;
  const double max = otnsim::load::latencyQuantile(&total->latenciesNs, 1.0) / 1e3;
  const double cpu = 100.0 * total->cpuSeconds / seconds;
  if (!settings.quiet) {
    std::printf("requests/s %.0f  bindings/s %.0f  walks/s %.2f  requests/walk %.1f\n", requests,
                bindings, walks, stepsPerWalk);
    std::printf(
        "sent %llu  answered %llu  lost %llu  malformed %llu  unmatched %llu"
        "  error-status %llu  socket errors %llu\n",
        static_cast<unsigned long long>(total->sent),
        static_cast<unsigned long long>(total->answered),
        static_cast<unsigned long long>(total->lost),
        static_cast<unsigned long long>(total->malformed),
        static_cast<unsigned long long>(total->unmatched),
        static_cast<unsigned long long>(total->errorStatus),
        static_cast<unsigned long long>(total->socketErrors));
    std::printf("latency us  p50 %.1f  p90 %.1f  p99 %.1f  max %.1f\n", p50, p90, p99, max);
    std::printf("client cpu %.0f%% of one core, %d thread(s) x window %d\n", cpu, settings.threads,
                settings.load.window);
  }
  std::printf(
      "RESULT rps=%.0f bps=%.0f wps=%.2f rpw=%.1f p50=%.1f p90=%.1f p99=%.1f max=%.1f"
      " sent=%llu answered=%llu lost=%llu malformed=%llu unmatched=%llu errors=%llu"
      " cpu=%.0f\n",
      requests, bindings, walks, stepsPerWalk, p50, p90, p99, max,
      static_cast<unsigned long long>(total->sent),
      static_cast<unsigned long long>(total->answered),
      static_cast<unsigned long long>(total->lost),
      static_cast<unsigned long long>(total->malformed),
      static_cast<unsigned long long>(total->unmatched),
      static_cast<unsigned long long>(total->errorStatus), cpu);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parseArguments(argc, argv, &settings)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<LoadResult> parts(static_cast<size_t>(settings.threads));
  std::vector<std::string> errors(parts.size());
  std::vector<char> ok(parts.size(), 0);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < parts.size(); ++i) {
    workers.emplace_back(
        [&, i] { ok[i] = otnsim::load::runWorker(settings.load, &parts[i], &errors[i]) ? 1 : 0; });
  }
  for (std::thread& worker : workers) worker.join();
  LoadResult total;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!ok[i]) {
      std::fprintf(stderr, "otnsim-load: %s\n", errors[i].c_str());
      return 1;
    }
    otnsim::load::mergeResult(parts[i], &total);
  }
  printResult(settings, &total);
  return 0;
}
