/*
 * Loads one agent with rounds of checked requests mixed with datagrams that may go unanswered,
 * then compares what was sent with what the agent says it received, answered and dropped. Checked
 * requests go through one client and the noise through a second, so the totals are sums over both.
 * The report is shared state: a failed probe writes its failure text and ends the rounds, and the
 * counter checks run while that text is empty. Memory is judged last, from samples gathered
 * between rounds.
 */
#include "reliability/mixed_load.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

namespace otnsim::reliability {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* kSelector = "1.3.6.1.4.1.6352.1.2.3.1.1.2.0";

// Where the GetNext and GetBulk requests start, in turn.
constexpr const char* kWalkStarts[] = {"1.3.6.1",
                                       "1.3.6.1.2.1.1.9",
                                       "1.3.6.1.2.1.11",
                                       "1.3.6.1.2.1.23.3.1",
                                       "1.3.6.1.4.1.7431.1",
                                       "1.3.6.1.4.1.7431.1.2",
                                       "1.3.6.1.4.1.7431.1.2.2.4",
                                       "1.3.6.1.4.1.6352.1.2",
                                       "1.3.6.1.2.1.10.23.1.1.2.1",
                                       "1.3.6.1.6.3.1.1.6.1"};

// The version is the number on the wire: 0 is SNMPv1, 1 is SNMPv2c. The default has to be 1
// because GetBulk does not exist in SNMPv1.
WireMessage request(uint8_t type, std::vector<WireBinding> bindings, int32_t version = 1,
                    const char* community = "public") {
  WireMessage message;
  message.version = version;
  message.community = community;
  message.pduType = type;
  message.requestId = 7;
  message.bindings = std::move(bindings);
  return message;
}

WireBinding null(const char* name) {
  return nullBinding(parseOidText(name));
}

// Keeps the load under `rate` datagrams a second.
class Pacer {
 public:
  Pacer(int rate, Clock::time_point start) : rate_(rate), start_(start) {}
  // The due time is worked out from the start and the total sent, not from the previous call, so
  // delays do not add up. With a rate of 2000 and 500 sent, it is 500 * 1000000 / 2000 = 250000
  // microseconds after the start. When the load is behind, the due time has passed and the call
  // returns at once. A rate of zero or less means no limit, and the early return also keeps it out
  // of the division.
  void pace(uint64_t sent) const {
    if (rate_ <= 0) return;
    const auto due = start_ + std::chrono::microseconds(sent * 1000000 / rate_);
    std::this_thread::sleep_until(due);
  }

 private:
  int rate_;
  Clock::time_point start_;
};

// Sends `probe` and checks the answer's shape.
bool probe(AgentClient* client, const WireMessage& message, size_t bindings,
           MixedLoadReport* report, const char* what) {
  WireMessage response;
  // Counted before the exchange, so the number in the failure text is that of the probe that
  // failed, starting at 1.
  ++report->probes;
  // The first wait is 500 ms, with at most 4 attempts. Retries are datagrams too, which is why
  // pacing and the final balance use the clients' counts and not this probe count.
  if (!client->exchange(message, &response, 500, 4)) {
    report->failure = std::string(what) + ": no answer to probe " + std::to_string(report->probes);
    return false;
  }
  // An expected count of 0 accepts whatever number of bindings comes back, as the GetBulk probe
  // needs. Values are not compared, so a sysName changed by a damaged Set that still decodes does
  // not fail a later probe.
  if (response.pduType != wire::kResponse || response.errorStatus != 0 ||
      (bindings != 0 && response.bindings.size() != bindings)) {
    report->failure = std::string(what) + ": unexpected answer (error-status " +
                      std::to_string(response.errorStatus) + ", " +
                      std::to_string(response.bindings.size()) + " bindings)";
    return false;
  }
  return true;
}

// A damaged copy of a valid request, or random bytes.
Bytes malformed(std::mt19937* random, const std::vector<Bytes>& templates) {
  // The list must not be empty, and a template needs at least two bytes, or the remainders below
  // would divide by zero.
  const Bytes& base = templates[(*random)() % templates.size()];
  Bytes bytes = base;
  switch ((*random)() % 4) {
    case 0:  // cut short
      // The new length runs from 0 to one less than the original, so the result is shorter and may
      // be empty.
      bytes.resize((*random)() % base.size());
      break;
    case 1:  // one byte changed
      // The new byte can equal the old one or leave the message decodable, so the agent may still
      // answer.
      bytes[(*random)() % bytes.size()] = static_cast<uint8_t>((*random)());
      break;
    case 2:  // a length made huge
      // In BER a length byte of 0x84 announces four more length bytes. Index 0 is left out so that
      // the outer tag survives.
      bytes[1 + (*random)() % (bytes.size() - 1)] = 0x84;
      break;
    default:  // noise
      bytes.resize(1 + (*random)() % 120);
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((*random)());
      break;
  }
  return bytes;
}

// Samples before the end of the warm-up give the baseline. Later ones give the peak and a
// least-squares line, whose slope times the time span is the trend. Samples of 1000, 1010 and 1020
// KiB at 15, 16 and 17 s have covariance 20 and variance 2, so the slope is 10 KiB/s and the trend
// 20 KiB. With fewer than three later samples the trend stays 0.
void judgeMemory(const MixedLoadOptions& options, MixedLoadReport* report) {
  std::vector<std::pair<double, long>> measured;
  for (const auto& [seconds, kib] : report->samples) {
    if (seconds < options.warmUpSeconds) {
      report->baselineKiB = std::max(report->baselineKiB, kib);
    } else {
      measured.push_back({seconds, kib});
      report->peakKiB = std::max(report->peakKiB, kib);
    }
  }
  if (measured.size() >= 3) {
    double meanT = 0, meanK = 0;
    for (const auto& [t, k] : measured) meanT += t, meanK += k;
    meanT /= measured.size();
    meanK /= measured.size();
    double covariance = 0, variance = 0;
    for (const auto& [t, k] : measured) {
      covariance += (t - meanT) * (k - meanK);
      variance += (t - meanT) * (t - meanT);
    }
    const double slope = variance > 0 ? covariance / variance : 0;
    report->trendKiB = slope * (measured.back().first - measured.front().first);
  }
  // The figures above are filled in even when no verdict is wanted or another check has already
  // failed, because describe() prints them.
  if (!options.checkMemory || !report->failure.empty()) return;
  // A warm-up of 0 seconds ends here too: no sample falls before it, so the baseline stays 0.
  if (report->baselineKiB <= 0 || measured.empty()) {
    report->failure = "too few memory samples";
  } else if (report->peakKiB - report->baselineKiB > options.maxGrowthKiB) {
    report->failure = "resident memory grew by " +
                      std::to_string(report->peakKiB - report->baselineKiB) + " KiB after warm-up";
  } else if (report->trendKiB > options.maxTrendKiB) {
    // Catches a slow climb that the growth limit lets through: with the defaults, a steady rise of
    // 100 KiB is within 256 but above 64.
    report->failure = "resident memory trends upward by " +
                      std::to_string(static_cast<long>(report->trendKiB)) + " KiB";
  }
}

}  // namespace

bool runMixedLoad(AgentProcess* agent, const MixedLoadOptions& options, MixedLoadReport* report) {
  *report = MixedLoadReport{};
  AgentClient client(agent->port());
  AgentClient noise(agent->port());  // its stray answers never meet a probe
  // The same seed gives the same sequence of damaged datagrams, though how far a run gets into it
  // depends on timing.
  std::mt19937 random(options.seed);

  const std::vector<Bytes> templates = {
      encodeMessage(request(wire::kGet, {null(kSysName)}, 0)),
      encodeMessage(request(wire::kGetNext, {null("1.3.6.1.4.1.7431.1.2")})),
      encodeMessage(request(wire::kSet, {stringBinding(parseOidText(kSysName), "noise")})),
  };
  const Bytes intruder = encodeMessage(request(wire::kGet, {null(kSysName)}, 1, "intruder"));

  const Clock::time_point start = Clock::now();
  const Pacer pacer(options.rate, start);
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  auto sent = [&] { return client.sent() + noise.sent(); };
  double nextSample = 0;
  uint8_t buffer[2048];

  for (uint64_t round = 0; elapsed() < options.seconds; ++round) {
    // The first sample is due at time 0. The due time then moves by a fixed step, so after a slow
    // round the next rounds sample one after another until they catch up.
    if (elapsed() >= nextSample) {
      const long kib = agent->residentKiB();
      report->samples.push_back({elapsed(), kib});
      if (options.onSample != nullptr) options.onSample(elapsed(), kib);
      nextSample += options.sampleSeconds;
    }
    const char* walkStart = kWalkStarts[round % std::size(kWalkStarts)];
    WireMessage bulk = request(wire::kGetBulk, {null(walkStart)});
    // GetBulk carries max-repetitions in the place where other requests have error-index, so this
    // asks for 10 repetitions.
    bulk.errorIndex = 10;
    const std::string name = "soak-" + std::to_string(round % 1000);
    // The chain stops at the first probe that fails, so the failure text names that one.
    const bool ok =
        probe(&client, request(wire::kGet, {null(kSysName), null("1.3.6.1.2.1.1.4.0")}, 0), 2,
              report, "Get") &&
        probe(&client, request(wire::kGetNext, {null(walkStart)}), 1, report, "GetNext") &&
        probe(&client, bulk, 0, report, "GetBulk") &&
        probe(&client, request(wire::kSet, {stringBinding(parseOidText(kSysName), name)}), 1,
              report, "Set") &&
        probe(&client, request(wire::kGet, {null("1.3.6.1.2.1.1.3.0")}), 1, report, "sysUpTime");
    if (!ok) break;
    if (round % 50 == 0) {
      // Round 0 writes "1", round 50 writes "22", round 100 writes "1" again.
      const char* profile = (round / 50) % 2 == 0 ? "1" : "22";
      if (!probe(&client, request(wire::kSet, {stringBinding(parseOidText(kSelector), profile)}), 1,
                 report, "profile switch")) {
        break;
      }
    }
    // The probes above go out without pacing between them; this wait makes up for them before the
    // noise starts.
    pacer.pace(sent());
    noise.sendRaw(intruder);
    // Raw sends are counted by hand. A missed count would upset both the pacing and the comparison
    // with snmpInPkts.
    noise.countSent(1);
    for (int i = 0; i < 2; ++i) {
      pacer.pace(sent());
      noise.sendRaw(malformed(&random, templates));
      noise.countSent(1);
      ++report->malformed;
    }
    noise.drainAnswers();
    while (agent->trapSink().receive(buffer, sizeof buffer, 0) > 0) ++report->notifications;
    pacer.pace(sent());
  }

  AgentOutcomes outcomes;
  if (report->failure.empty() && !readOutcomes(&client, &outcomes)) {
    report->failure = "the snmp counters could not be read";
  }
  // Answers still waiting in the sockets must be taken in before received() is read, or the
  // balance below would come up short.
  client.drainAnswers();
  noise.drainAnswers();
  // Read after readOutcomes(), whose own request is a datagram the agent counts as well.
  report->datagrams = sent();
  report->inPkts = outcomes.inPkts;
  report->answered = client.received() + noise.received();
  report->dropped = outcomes.dropped();
  // snmpInPkts is a 32-bit counter that wraps, so the number sent is cut to 32 bits before
  // comparing.
  if (report->failure.empty() && report->inPkts != static_cast<uint32_t>(report->datagrams)) {
    report->failure = "snmpInPkts is " + std::to_string(report->inPkts) + ", but " +
                      std::to_string(report->datagrams) + " datagrams were sent";
  }
  // Each datagram has exactly one designed outcome: an answer or a counter.
  if (report->failure.empty() && report->answered + report->dropped != report->inPkts) {
    report->failure = std::to_string(report->answered) + " answered and " +
                      std::to_string(report->dropped) + " counted as dropped, but snmpInPkts is " +
                      std::to_string(report->inPkts);
  }
  if (report->failure.empty() && report->notifications == 0) {
    report->failure = "no notification reached the trap sink";
  }
  // This and the sanitizer check replace an earlier failure text: a dead agent first shows up as
  // an unanswered probe, and the cause says more than the symptom.
  if (!agent->running()) {
    report->failure = "the agent ended (wait status " + std::to_string(agent->waitStatus()) + ")";
  }
  if (const std::string sanitizer = agent->sanitizerReport(); !sanitizer.empty()) {
    report->failure = "sanitizer report:\n" + sanitizer;
  }
  judgeMemory(options, report);
  return report->failure.empty();
}

std::string describe(const MixedLoadReport& report) {
  std::ostringstream out;
  // The time of the last sample, which can be a little less than the length of the run.
  const double seconds = report.samples.empty() ? 0 : report.samples.back().first;
  out << "datagrams sent " << report.datagrams << " (probes " << report.probes << ", malformed "
      << report.malformed << "), snmpInPkts " << report.inPkts << ", answered " << report.answered
      << ", counted as dropped " << report.dropped << ", notifications received "
      << report.notifications << "\n"
      << "resident memory: warm-up peak " << report.baselineKiB << " KiB, later peak "
      << report.peakKiB << " KiB (" << (report.peakKiB - report.baselineKiB)
      << " KiB above), trend " << static_cast<long>(report.trendKiB) << " KiB over the measured "
      << "part; " << report.samples.size() << " samples over " << static_cast<long>(seconds)
      << " s\n"
      << (report.failure.empty() ? "verdict: pass" : "verdict: FAIL: " + report.failure) << "\n";
  return out.str();
}

}  // namespace otnsim::reliability
