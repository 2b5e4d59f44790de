// Inside the configuration parser (config_parser.cc): one directive's
// words, what the directives share to read them, and the directives of each
// group, one table and one file per group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/settings.h"

namespace otnsim::config {

// One directive's words after its name.
struct Line {
  std::string_view name;  // as written
  const std::string* args;
  size_t count;
  Settings* settings;
  std::string* fault;
  std::string_view origin;  // FILE:LINE
};

// A directive: its name (matched in any case) and what reads its line. A
// handler returns false with *line.fault set (one line, no FILE:LINE).
struct Directive {
  std::string_view name;
  bool (*handle)(const Line& line);
};

// Splits one line (without its line end) into words, dropping any comment;
// false with *fault (one line) for a bad quote or escape. Scenario files
// (agent/scenario.h) are split the same way.
bool splitLine(std::string_view line, std::vector<std::string>* words, std::string* fault);

// Exactly `count` words after the directive, else a fault naming `what`.
bool expectCount(const Line& line, size_t count, std::string_view what);
// One TEXT of at most `limit` bytes into *slot.
bool takeText(const Line& line, size_t limit, std::optional<std::string>* slot);
// One port number (1 to 65535) into *port.
bool takePort(const Line& line, uint16_t* port);

// The groups: where the agent answers and how many elements it plays; the
// system texts and communities; faults and clocks; limits; the control API
// and the standard answers; the scenario.
std::span<const Directive> networkDirectives();
std::span<const Directive> textDirectives();
std::span<const Directive> communityDirectives();
std::span<const Directive> faultDirectives();
std::span<const Directive> limitDirectives();
std::span<const Directive> controlDirectives();
std::span<const Directive> viewDirectives();
std::span<const Directive> scenarioDirectives();

// Every group's table, searched in turn; names are unique across them.
using DirectiveGroup = std::span<const Directive> (*)();
inline constexpr DirectiveGroup kDirectiveGroups[] = {
    networkDirectives, textDirectives,    communityDirectives, faultDirectives,
    limitDirectives,   controlDirectives, viewDirectives,      scenarioDirectives,
};

}  // namespace otnsim::config
