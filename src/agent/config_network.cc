// The directives of where the agent answers and of the network it plays.
#include <string>
#include <string_view>

#include "agent/config_directives.h"
#include "agent/workers.h"
#include "words/address_words.h"
#include "words/numbers.h"

namespace otnsim::config {
namespace {

// Parses straight into the settings. A failed parse ends the whole configuration, because
// parseConfig stops at the first fault.
bool doAddress(const Line& line) {
  if (!expectCount(line, 1, "address")) return false;
  if (!parseAddress(line.args[0], &line.settings->address)) {
    *line.fault = "bad address " + shownWord(line.args[0]) + " (expected " + kAddressWords + ")";
    return false;
  }
  // Keeps the FILE:LINE of the line that set the address; a later address line replaces both.
  line.settings->addressOrigin = line.origin;
  return true;
}

// takePort does the counting, the range check and the fault text; the origin is written only once
// it has accepted the number.
bool doPort(const Line& line) {
  if (!takePort(line, &line.settings->port)) return false;
  line.settings->portOrigin = line.origin;
  return true;
}

// Same reading as `port`, but no origin is kept for it.
bool doTrapPort(const Line& line) {
  return takePort(line, &line.settings->trapPort);
}

bool doUptimeOffset(const Line& line) {
  if (!expectCount(line, 1, "TICKS")) return false;
  uint32_t ticks = 0;
  // The upper bound is the largest uint32_t, so every value of the type is accepted.
  if (!parseDecimal(line.args[0], 0, 0xFFFFFFFFu, &ticks)) {
    *line.fault = "bad tick count " + shownWord(line.args[0]) + " (0 to 4294967295)";
    return false;
  }
  line.settings->uptimeOffset = ticks;
  return true;
}

bool doElements(const Line& line) {
  if (!expectCount(line, 1, "element count")) return false;
  // At least one element is required: 0 is a fault here, not a request for a default.
  if (!parseDecimal(line.args[0], 1, kMaxElements, &line.settings->elements)) {
    *line.fault = "bad element count " + shownWord(line.args[0]) + " (1 to " +
                  std::to_string(kMaxElements) + ")";
    return false;
  }
  // Shared with elementAddressing, so it names whichever of the two directives came last.
  line.settings->shapeOrigin = line.origin;
  return true;
}

// Two fixed words are accepted, in any case; anything else is a fault and leaves the addressing as
// it was.
bool doElementAddressing(const Line& line) {
  if (!expectCount(line, 1, "address or port")) return false;
  if (sameWord(line.args[0], "address")) {
    line.settings->addressing = ElementAddressing::kAddress;
  } else if (sameWord(line.args[0], "port")) {
    line.settings->addressing = ElementAddressing::kPort;
  } else {
    *line.fault = "bad element addressing " + shownWord(line.args[0]) + " (address or port)";
    return false;
  }
  line.settings->shapeOrigin = line.origin;
  return true;
}

// elementBase N | hostname-ordinal
bool doElementBase(const Line& line) {
  if (!expectCount(line, 1, "number or hostname-ordinal")) return false;
  Settings* settings = line.settings;
  // The keyword is tried first and sets only the flag, leaving elementBase alone. A number sets
  // the value and clears the flag, so the last line wins: `hostname-ordinal` followed by `5` ends
  // with the flag false and base 5.
  if (sameWord(line.args[0], "hostname-ordinal")) {
    settings->elementBaseFromHostName = true;
  } else if (parseDecimal(line.args[0], 0, kMaxElementNumber - 1, &settings->elementBase)) {
    settings->elementBaseFromHostName = false;
  } else {
    *line.fault = "bad element base " + shownWord(line.args[0]) + " (0 to " +
                  std::to_string(kMaxElementNumber - 1) + ", or hostname-ordinal)";
    return false;
  }
  // Reached from both accepted forms, so the origin is kept for the keyword as well as for a
  // number.
  settings->baseOrigin = line.origin;
  return true;
}

bool doElementProfile(const Line& line) {
  if (!expectCount(line, 1, "profile")) return false;
  uint32_t profile = 0;
  // The bound of 2 also makes the cast to int32_t below lossless.
  if (!parseDecimal(line.args[0], 0, 2, &profile)) {
    *line.fault = "bad profile " + shownWord(line.args[0]) + " (0, 1 or 2)";
    return false;
  }
  line.settings->start.profile = static_cast<int32_t>(profile);
  return true;
}

bool doUptimeStagger(const Line& line) {
  if (!expectCount(line, 1, "TICKS")) return false;
  // Goes into `start`, like the profile, and not beside uptimeOffset, which is a field of the
  // settings themselves.
  if (!parseDecimal(line.args[0], 0, 0xFFFFFFFFu, &line.settings->start.uptimeStagger)) {
    *line.fault = "bad tick count " + shownWord(line.args[0]) + " (0 to 4294967295)";
    return false;
  }
  return true;
}

bool doThreads(const Line& line) {
  if (!expectCount(line, 1, "thread count")) return false;
  // The range begins at 0 although the fault text counts from 1, because 0 is the request for one
  // thread per processor. It is stored as 0 and not resolved here.
  if (!parseDecimal(line.args[0], 0, kMaxThreads, &line.settings->threads)) {
    *line.fault = "bad thread count " + shownWord(line.args[0]) + " (1 to " +
                  std::to_string(kMaxThreads) + ", or 0 for one per processor)";
    return false;
  }
  return true;
}

// spread elements|senders
bool doSpread(const Line& line) {
  if (!expectCount(line, 1, "elements or senders")) return false;
  // parseThreadSpread knows the accepted words; this handler only supplies the fault text, which
  // has to list the same ones.
  if (!parseThreadSpread(line.args[0], &line.settings->spread)) {
    *line.fault = "bad spread " + shownWord(line.args[0]) + " (elements or senders)";
    return false;
  }
  return true;
}

// A new directive needs its handler above and a row here. Its name must differ from those of the
// other groups, since parseLine takes the first match.
constexpr Directive kDirectives[] = {
    {"address", doAddress},
    {"port", doPort},
    {"trapPort", doTrapPort},
    {"elements", doElements},
    {"elementAddressing", doElementAddressing},
    {"elementBase", doElementBase},
    {"elementProfile", doElementProfile},
    {"uptimeStagger", doUptimeStagger},
    {"threads", doThreads},
    {"spread", doSpread},
    {"uptimeOffset", doUptimeOffset},
};

}  // namespace

std::span<const Directive> networkDirectives() {
  return kDirectives;
}

}  // namespace otnsim::config
