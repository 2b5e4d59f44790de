// Numbers and words as the configuration file, the command line and the
// control API write them. Every reader takes the whole text (nothing before
// or after the number) and leaves its output alone when it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace otnsim {

// Reads 1 to 10 decimal digits (no sign, no blanks; leading zeros count
// among the ten) whose value lies from `minimum` to `maximum`.
[[nodiscard]] bool parseDecimal(std::string_view text, uint32_t minimum, uint32_t maximum,
                                uint32_t* value);

// The same with an optional leading '-', from `minimum` to `maximum`.
[[nodiscard]] bool parseSignedDecimal(std::string_view text, int64_t minimum, int64_t maximum,
                                      int64_t* value);

// Reads a decimal fraction ("0.5", "12", "1e3": no sign, no hex, no
// "inf" or "nan") from `minimum` to `maximum`.
[[nodiscard]] bool parseFraction(std::string_view text, double minimum, double maximum,
                                 double* value);

// Reads a 32-bit value written in hex ("0x" or "0X", then hex digits of
// either case) or in decimal (as parseDecimal, 0 to 4294967295).
[[nodiscard]] bool parseHexOrDecimal(std::string_view text, uint32_t* value);

// The value of a hex digit of either case, or -1.
int hexDigit(char c);

// Reads A.B.C.D (four decimal parts of at most three digits, each 0 to 255)
// into *address in network byte order.
[[nodiscard]] bool parseIpv4(std::string_view text, uint32_t* address);

// Reads ADDR:PORT (A.B.C.D and 1 to 65535) into *address (network byte
// order) and *port.
[[nodiscard]] bool parseEndpoint(std::string_view text, uint32_t* address, uint16_t* port);

// Whether two words are the same but for the case of ASCII letters: every
// keyword the agent reads (directives, options' words, fault and clock
// words, "all") takes any case.
bool sameWord(std::string_view a, std::string_view b);

// A word as a message shows it, in single quotes: at most 40 bytes, anything
// outside printable ASCII (and the quote and backslash) as \xHH.
std::string shownWord(std::string_view word);

}  // namespace otnsim
