// The command line:
//   otnsim [--config FILE] [--address ADDR] [--port N] [--trap-port N]
//          [--uptime-offset TICKS] [--elements N] [--profile N]
//          [--compliance designed|standard]
//          [--v1-exceptions designed|rfc3584] [--bulk-overflow tooBig|trim]
//          [--control ADDR:PORT]
//   otnsim --help | --version
#pragma once

#include <string>

#include "agent/settings.h"

namespace otnsim {

// Results of loadSettings.
inline constexpr int kRunAgent = 0;
inline constexpr int kShowHelp = 1;
inline constexpr int kShowVersion = 2;
inline constexpr int kBadSettings = -1;

// The text --help prints.
extern const char kUsage[];

// Fills *settings from the command line: the file of --config first, then
// every other option over it, wherever it stands. Each option takes its value
// as the next argument or after '='; a repeated option counts once, the last
// time. --help and --version end the reading where they stand. On
// kBadSettings *error holds one line (no line end) naming the option, or the
// file and line, and what is wrong.
[[nodiscard]] int loadSettings(int argc, const char* const* argv, Settings* settings,
                               std::string* error);

}  // namespace otnsim
