/*
 * Turns a configuration file and a host name into settings, and checks whether the control
 * settings can be served together. Failures come back as one line of text for the caller to show;
 * nothing here prints. The file is read whole into memory under a size limit before parseConfig
 * sees it, so a read failure leaves the settings untouched.
 */
#include "agent/settings.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace otnsim {
namespace {

// A configuration file larger than this is refused rather than read.
constexpr size_t kMaxConfigFileSize = 1 << 20;

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string checkControlSettings(const Settings& settings) {
  // Port 0 means no control API, so the address and token are not looked at.
  if (settings.controlPort == 0) return {};
  if (!settings.controlAddress.isLoopback() && settings.controlToken.empty()) {
    return settings.controlOrigin +
           ": a control address outside 127.0.0.0/8 and ::1 needs controlToken in the "
           "configuration file";
  }
  return {};
}

bool elementBaseFromHostName(std::string_view hostName, uint32_t elements, uint32_t* base,
                             std::string* fault) {
  size_t start = hostName.size();
  while (start > 0 && hostName[start - 1] >= '0' && hostName[start - 1] <= '9') --start;
  if (start == hostName.size()) {
    *fault = "host name '" + std::string(hostName.substr(0, 64)) +
             "' does not end in a number (expected a name such as otnsim-3)";
    return false;
  }
  uint64_t ordinal = 0;
  // Stopping at the first value past the limit keeps a long run of digits from wrapping round to a
  // small number.
  for (size_t i = start; i < hostName.size(); ++i) {
    ordinal = ordinal * 10 + static_cast<uint64_t>(hostName[i] - '0');
    if (ordinal > kMaxElementNumber) break;
  }
  // Multiplied in 64 bits, so the range test sees the full product. For otnsim-3 and 100 elements
  // the base is 300, and 400 must not exceed kMaxElementNumber. *base is written only on success.
  const uint64_t product = ordinal * elements;
  if (ordinal > kMaxElementNumber || product + elements > kMaxElementNumber) {
    *fault = "host name '" + std::string(hostName.substr(0, 64)) + "' gives an element base past " +
             std::to_string(kMaxElementNumber - elements) + " for " + std::to_string(elements) +
             " elements";
    return false;
  }
  *base = static_cast<uint32_t>(product);
  return true;
}

int loadConfigFile(const char* path, Settings* settings, std::string* error) {
  if (*path == '\0') {
    *error = "empty configuration file name (expected the path of a file)";
    return kSettingsError;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    *error = std::string(path) + ": cannot open: " + std::strerror(errno);
    return kSettingsError;
  }
  std::string text;
  char chunk[4096];
  while (true) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    text.append(chunk, got);
    // Tested after each chunk, so an endless input stops soon after the limit. A file of exactly 1
    // MiB still passes.
    if (text.size() > kMaxConfigFileSize) {
      *error = std::string(path) + ": file too large (more than 1 MiB)";
      return kSettingsError;
    }
    if (got < sizeof chunk) break;
  }
  // A short read means either the end of the file or an error; only ferror tells them apart.
  if (std::ferror(file.get())) {
    *error = std::string(path) + ": cannot read: " + std::strerror(errno);
    return kSettingsError;
  }
  return parseConfig(text, path, settings, error);
}

}  // namespace otnsim
