#include "state/console.h"

#include <cstdio>

namespace otnsim {

void consoleWrite(ConsoleStream stream, std::string_view text) {
  std::FILE* file = stream == ConsoleStream::kOut ? stdout : stderr;
  (void)std::fwrite(text.data(), 1, text.size(), file);
  (void)std::fflush(file);
}

uint64_t consoleDropped(ConsoleStream) {
  return 0;
}

}  // namespace otnsim
