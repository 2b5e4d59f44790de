// otnsim-load: drives an SNMP agent on loopback, or a range of them, with
// Get, GetNext, GetBulk, Set or walk requests from a window of outstanding
// requests, and reports throughput, losses and latency percentiles.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "load/driver.h"
#include "load/targets.h"
#include "load/wire.h"

namespace {

using otnsim::load::LoadOptions;
using otnsim::load::LoadResult;
using otnsim::load::Operation;

// Turns the command line into one LoadOptions, runs a copy of it in each worker thread and prints
// the merged measurements as rates, counts and latency percentiles. parseArguments fills Settings,
// with the small parse functions checking single values; main then starts the workers, joins them,
// merges their results and hands the total to printResult. Each worker has its own slot for
// options, result, error text and success flag, so the threads write to no common element. With
// one port for all sockets, the port must be reserved before the options are copied and released
// after the join. Exit status is 2 for a refused command line, 1 for a failure to reserve the port
// or in a worker, and 0 otherwise.
constexpr char kUsage[] =
    "usage: otnsim-load [OPTIONS] HOST:PORT OID...\n"
    "       otnsim-load [OPTIONS] --targets RANGE [--port PORT] OID...\n"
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
    "  -T, --threads N         workers, each with its own sockets and window; default 1\n"
    "      --sockets N         sockets per worker, 1 to 64, the window's slots spread over\n"
    "                          them (more senders for a server to tell apart); default 1\n"
    "      --one-port          every socket of every worker sends from one local port and\n"
    "                          is connected to a target of its own (socket j of worker w\n"
    "                          to target w * sockets + j; a target for each): one sender, as\n"
    "                          one manager process looks to the agent\n"
    "  -s, --value VALUE       Set value: i:NUMBER, s:TEXT, x:HEXBYTES or null\n"
    "  -q, --quiet             print only the RESULT line\n"
    "      --targets RANGE     send to a range of agents instead of HOST:PORT:\n"
    "                            HOST+N       N addresses from HOST on, all on --port\n"
    "                            HOST:PORT+N  N ports from PORT on, all on HOST\n"
    "                          N is 1 to 16777216; every address must be in 127.0.0.0/8\n"
    "      --port PORT         the port of a HOST+N range\n"
    "      --spread MODE       roundrobin (each request to the next target in turn) or\n"
    "                          uniform (each to a random one); default roundrobin\n"
    "      --seed N            seed of the uniform choice; default 1, the same run each time\n"
    "A walk starts at the first OID and runs to the end of its subtree, again and again;\n"
    "each window slot walks on its own, each walk on the target chosen when it starts.\n"
    "Every target must be an address in 127.0.0.0/8.\n";

// What the command line decides. The load member is the template for every worker: main copies it
// per thread and then sets workerIndex and workerCount in each copy, so those two hold nothing
// useful here.
struct Settings {
  LoadOptions load;
  int32_t threads = 1;
  bool quiet = false;
  bool onePort = false;
};

// Long options without a short form.
enum : int {
  // Values start above any character code, so a long-only option cannot collide with a short
  // letter in the switch. The error report in parseArguments also relies on this: a value below
  // kTargetsOption is printed as a letter. New long-only options belong after this one.
  kTargetsOption = 256,
  kPortOption,
  kSpreadOption,
  kSeedOption,
  kSocketsOption,
  kOnePortOption
};

// Accepts a decimal number within low..high, both included, and writes *out only on success. The
// range also makes the callers' narrowing casts lossless, so a new caller should pass bounds that
// fit its field.
bool parseNumber(const char* text, long long low, long long high, long long* out) {
  char* rest = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so an older error
  // would otherwise be taken for this call's.
  errno = 0;
  const long long value = std::strtoll(text, &rest, 10);
  // The empty text needs its own test: strtoll would return 0 and leave rest at the terminator, as
  // after a complete number. A non-empty rest refuses input such as 10ms.
  if (*text == '\0' || *rest != '\0' || errno != 0 || value < low || value > high) return false;
  *out = value;
  return true;
}

bool parseSeconds(const char* text, double* out) {
  char* rest = nullptr;
  const double value = std::strtod(text, &rest);
  // Written as !(value >= 0) so that NaN, which fails every comparison, is refused along with
  // negatives. The upper bound of one hour also refuses infinity, which strtod accepts as text and
  // returns on overflow.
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
  // The match is exact and case-sensitive; a name not in the table leaves *out as it was.
  for (const auto& entry : kOperations) {
    if (std::strcmp(text, entry.name) == 0) {
      *out = entry.operation;
      return true;
    }
  }
  return false;
}

// One target, HOST:PORT; loopback only, as every target.
bool parseTarget(const char* text, otnsim::load::TargetRange* target) {
  std::string error;
  // A plus sign marks a range, which is accepted only through --targets, so it is refused before
  // the shared parser sees it. That parser's error text is dropped here: the caller answers a bad
  // target with the usage text alone.
  return std::strchr(text, '+') == nullptr &&
         otnsim::load::parseTargetRange(text, 0, target, &error);
}

// Fills settings from argv, or returns false, upon which main prints the usage text. Options are
// read first, then the target, then the OIDs; checks that depend on several options wait until the
// loop is done, because options may come in any order.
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
      {"targets", required_argument, nullptr, kTargetsOption},
      {"port", required_argument, nullptr, kPortOption},
      {"spread", required_argument, nullptr, kSpreadOption},
      {"seed", required_argument, nullptr, kSeedOption},
      {"sockets", required_argument, nullptr, kSocketsOption},
      {"one-port", no_argument, nullptr, kOnePortOption},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  // A reference, so the cases below write straight into settings. After a false return settings
  // may be partly filled and should not be used.
  LoadOptions& load = settings->load;
  bool haveValue = false;
  const char* targets = nullptr;
  // 0 stands for no --port given; the option itself accepts only 1 to 65535, so the two cannot be
  // confused.
  int32_t port = 0;
  long long number = 0;
  int option = 0;
  // A long option with a short form returns the same letter, so one case serves both. A colon
  // after a letter in the string means it takes an argument and must agree with required_argument
  // in the table.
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
        // The field holds the number SNMP messages carry, one less than the name suggests for
        // version 1: 1 becomes 0 and 2c becomes 1.
        load.version = std::strcmp(optarg, "1") == 0 ? 0 : 1;
        break;
      case 'w':
        ok = parseNumber(optarg, 1, otnsim::load::kMaxWindow, &number);
        // When parseNumber fails, number still holds an earlier value, which is stored here and in
        // the similar cases below. That has no effect, since ok is then false and parsing ends
        // after the switch.
        load.window = static_cast<int32_t>(number);
        break;
      case 'd':
        // Zero is a valid warmup but not a valid duration, so the extra test stands only here.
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
        // Records that the option was given, for the check after the loop that a Set has a value.
        haveValue = true;
        break;
      case 'q':
        settings->quiet = true;
        break;
      case kTargetsOption:
        // Only the pointer into argv is kept. The range is parsed after the loop, because --port
        // may follow --targets and a HOST+N range needs it.
        targets = optarg;
        break;
      case kPortOption:
        ok = parseNumber(optarg, 1, 65535, &number);
        port = static_cast<int32_t>(number);
        break;
      case kSpreadOption:
        ok = std::strcmp(optarg, "roundrobin") == 0 || std::strcmp(optarg, "uniform") == 0;
        load.spread = std::strcmp(optarg, "uniform") == 0 ? otnsim::load::Spread::kUniform
                                                          : otnsim::load::Spread::kRoundRobin;
        break;
      case kSocketsOption:
        ok = parseNumber(optarg, 1, otnsim::load::kMaxSockets, &number);
        load.sockets = static_cast<int32_t>(number);
        break;
      case kOnePortOption:
        settings->onePort = true;
        break;
      case kSeedOption:
        // The upper bound is that of the signed type parseNumber works in, so seeds above
        // INT64_MAX are refused although the field is unsigned.
        ok = parseNumber(optarg, 0, INT64_MAX, &number);
        load.seed = static_cast<uint64_t>(number);
        break;
      default:
        // Reached for --help as well as for unknown options and missing arguments, so help too
        // goes to stderr with exit status 2.
        return false;
    }
    if (!ok) {
      // An option with a short form is reported by its letter even when its long name was typed:
      // --window 0 gives a message about -w.
      if (option < kTargetsOption) {
        std::fprintf(stderr, "otnsim-load: bad value for -%c: %s\n", option, optarg);
        return false;
      }
      // The word struct is needed, since the local variable option hides the type of that name.
      // The terminating entry, whose name is null, has value 0 and cannot match, as option is at
      // least 256 here.
      for (const struct option& entry : kLong) {
        if (entry.val == option) {
          std::fprintf(stderr, "otnsim-load: bad value for --%s: %s\n", entry.name, optarg);
        }
      }
      return false;
    }
  }
  int first = optind;  // the first OID
  if (targets != nullptr) {
    std::string error;
    if (!otnsim::load::parseTargetRange(targets, port, &load.targets, &error)) {
      std::fprintf(stderr, "otnsim-load: bad value for --targets: %s: %s\n", targets,
                   error.c_str());
      return false;
    }
    // A dotted OID has no colon, so one in the first remaining argument means that a HOST:PORT was
    // given beside the range.
    if (first < argc && std::strchr(argv[first], ':') != nullptr) {
      std::fprintf(stderr, "otnsim-load: give HOST:PORT or --targets, not both\n");
      return false;
    }
  } else {
    if (port != 0) {
      std::fprintf(stderr, "otnsim-load: --port goes with --targets HOST+N\n");
      return false;
    }
    if (first >= argc || !parseTarget(argv[first], &load.targets)) return false;
    // Steps over HOST:PORT, so that from here on first is the index of an OID in both forms of the
    // command.
    ++first;
  }
  // At least one OID is required for every operation, walks included, since a walk takes its root
  // from names[0].
  if (first >= argc) return false;
  for (int i = first; i < argc; ++i) {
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

// Takes the total by pointer because latencyQuantile reorders the latencies. Rates count answers,
// not requests sent: 30000 answers in 3 seconds print as 10000 requests/s.
void printResult(const Settings& settings, LoadResult* total) {
  // With no measured time the divisor becomes 1, which keeps the divisions below defined.
  const double seconds = total->seconds > 0 ? total->seconds : 1;
  const double requests = static_cast<double>(total->answered) / seconds;
  const double bindings = static_cast<double>(total->bindings) / seconds;
  const double walks = static_cast<double>(total->walks) / seconds;
  // walkSteps covers completed walks only, so the ratio is not skewed by walks cut off at the end:
  // 40 steps in 10 walks give 4.0. Without a completed walk it is 0.
  const double stepsPerWalk =
      total->walks > 0 ? static_cast<double>(total->walkSteps) / static_cast<double>(total->walks)
                       : 0;
  // Latencies are kept in nanoseconds and printed in microseconds: 250000 becomes 250.0. With no
  // answers all four figures are 0.
  const double p50 = otnsim::load::latencyQuantile(&total->latenciesNs, 0.50) / 1e3;
  const double p90 = otnsim::load::latencyQuantile(&total->latenciesNs, 0.90) / 1e3;
  const double p99 = otnsim::load::latencyQuantile(&total->latenciesNs, 0.99) / 1e3;
  const double max = otnsim::load::latencyQuantile(&total->latenciesNs, 1.0) / 1e3;
  // A share of one core, so it can exceed 100: 4.5 CPU seconds in 3 measured seconds give 150.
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
  // Printed in both modes, as the last line of output. Its errors field is the error-status count;
  // socket errors appear only in the longer report above.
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
  int shared = -1;
  // Four threads with 8 sockets each need 32 targets, numbered 0 to 31 by w * sockets + j. Both
  // factors are at most 64, so the int product in the message cannot overflow.
  if (settings.onePort && static_cast<uint64_t>(settings.threads) * settings.load.sockets >
                              settings.load.targets.count) {
    // Two sockets of one port connected to one target could not tell their
    // answers apart.
    std::fprintf(stderr, "otnsim-load: --one-port needs a target for each of the %d sockets\n",
                 settings.threads * settings.load.sockets);
    return 2;
  }
  if (settings.onePort) {
    // Must come before the options are copied below, since each worker learns the port from its
    // copy of localPort.
    shared = otnsim::load::reserveSharedPort(&settings.load.localPort);
    if (shared < 0) {
      std::fprintf(stderr, "otnsim-load: cannot have a shared port: %s\n", std::strerror(errno));
      return 1;
    }
  }
  std::vector<LoadResult> parts(static_cast<size_t>(settings.threads));
  std::vector<std::string> errors(parts.size());
  // Not vector<bool>, which packs its elements into shared words: threads setting neighbouring
  // flags would then race. A char is a memory location of its own.
  std::vector<char> ok(parts.size(), 0);
  std::vector<std::thread> workers;
  // This and the three vectors of results, errors and flags have their full size before the first
  // thread starts and must not be resized while threads run, as the workers hold references to
  // their elements.
  std::vector<LoadOptions> options(parts.size(), settings.load);
  for (size_t i = 0; i < parts.size(); ++i) {
    options[i].workerIndex = static_cast<int32_t>(i);
    options[i].workerCount = settings.threads;
    // The index is captured by value because the loop changes it while the thread runs; the
    // vectors are captured by reference and outlive the threads, which are joined below.
    workers.emplace_back(
        [&, i] { ok[i] = otnsim::load::runWorker(options[i], &parts[i], &errors[i]) ? 1 : 0; });
  }
  for (std::thread& worker : workers) worker.join();
  // Closed only after the join, because the reserving descriptor has to stay open while the
  // workers use the port.
  if (shared >= 0) close(shared);
  LoadResult total;
  for (size_t i = 0; i < parts.size(); ++i) {
    // One failed worker discards the whole run: its error is printed, without any RESULT line,
    // even if the others succeeded. With several failures only the lowest-numbered one is
    // reported.
    if (!ok[i]) {
      std::fprintf(stderr, "otnsim-load: %s\n", errors[i].c_str());
      return 1;
    }
    otnsim::load::mergeResult(parts[i], &total);
  }
  printResult(settings, &total);
  return 0;
}
