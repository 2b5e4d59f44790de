// The agent's messages to standard output and standard error.
//
// The request path and the control API call these while serving, so they
// must never wait for a reader: a message the stream cannot take now is
// dropped and counted, and a line saying how many were lost goes out once
// the stream takes messages again.
#pragma once

#include <cstdint>
#include <string_view>

namespace otnsim {

enum class ConsoleStream : uint8_t { kOut, kErr };

// Queues `text` (bytes as they stand, no line end added) for the stream.
void consoleWrite(ConsoleStream stream, std::string_view text);

inline void consoleOut(std::string_view text) {
  consoleWrite(ConsoleStream::kOut, text);
}
inline void consoleErr(std::string_view text) {
  consoleWrite(ConsoleStream::kErr, text);
}

// Messages dropped so far because the stream could not take them.
uint64_t consoleDropped(ConsoleStream stream);

}  // namespace otnsim
