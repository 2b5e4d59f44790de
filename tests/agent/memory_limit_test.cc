// The memory budget's limit as the configuration file (memoryLimit), the
// command line (--memory-limit) and start-up give it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent/command_line.h"
#include "agent/settings.h"
#include "state/memory_budget.h"

namespace otnsim {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;
constexpr uint64_t kGiB = kMiB * 1024;

// Runs loadSettings as if from a shell, with the program name put in front. The pointers in argv
// point into args, this function's own copy, which must not change once they are taken.
int load(std::vector<std::string> args, Settings* settings, std::string* error) {
  args.insert(args.begin(), "otnsim");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return loadSettings(static_cast<int>(argv.size()), argv.data(), settings, error);
}

// A size as written and the bytes it stands for. The units are powers of 1024 in either case. The
// largest entry with a unit, 17179869183G, is (2^34 - 1) * 2^30 and just fits in 64 bits; one G
// more would be 2^64, which the refused words cover.
struct Accepted {
  const char* word;
  uint64_t bytes;
};
// clang-format off
constexpr Accepted kAccepted[] = {
    {"0",                    0},
    {"1",                    1},
    {"4096",                 4096},
    {"64k",                  64 * kKiB},
    {"64K",                  64 * kKiB},
    {"77M",                  77 * kMiB},
    {"3g",                   3 * kGiB},
    {"0G",                   0},
    {"18446744073709551615", 18446744073709551615u},
    {"17179869183G",         17179869183 * kGiB},
};
// clang-format on

// What the file and the option refuse, and the message's word for it.
constexpr const char* kRefused[] = {
    "",
    "-1",
    "1.5M",
    "1 M",
    "M",
    "1MB",
    "1T",
    "0x10",
    "1KK",
    "+4",
    "18446744073709551616",
    "17179869184G",
};

TEST(MemoryLimitTest, FileAndOptionTakeBytesWithUnits) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.word);
    Settings fromFile;
    std::string error;
    // The key starts with a capital here and with a small letter further down: its case does not
    // matter.
    ASSERT_EQ(parseConfig(std::string("MemoryLimit ") + c.word + "\n", "t.conf", &fromFile, &error),
              kSettingsOk)
        << error;
    EXPECT_EQ(fromFile.memoryLimit, c.bytes);

    Settings fromOption;
    ASSERT_EQ(load({"--memory-limit", c.word}, &fromOption, &error), kRunAgent) << error;
    EXPECT_EQ(fromOption.memoryLimit, c.bytes);
    Settings joined;
    // The value may also be joined to the option with an equals sign.
    ASSERT_EQ(load({std::string("--memory-limit=") + c.word}, &joined, &error), kRunAgent);
    EXPECT_EQ(joined.memoryLimit, c.bytes);
  }
}

TEST(MemoryLimitTest, BadSizesNameTheLineOrTheOption) {
  for (const char* word : kRefused) {
    SCOPED_TRACE(std::string("'") + word + "'");
    // An empty word would leave the key alone on its line, which is a different error and is
    // checked after the loop.
    if (*word != '\0') {
      Settings settings;
      std::string error;
      ASSERT_EQ(parseConfig(std::string("port 1161\nmemoryLimit ") + word + "\n", "t.conf",
                            &settings, &error),
                kSettingsError);
      // A word with a blank in it is two words to the file.
      const std::string expected = std::string(word).find(' ') != std::string::npos
                                       ? "t.conf:2: extra word after 'memoryLimit'"
                                       : "t.conf:2: bad memory size '" + std::string(word) +
                                             "' (bytes, or a number with K, M or G; 0: no limit)";
      EXPECT_EQ(error, expected);
    }
    Settings settings;
    std::string error;
    // The option's value arrives as one argument, so "1 M" stays whole here and is refused as a
    // bad size rather than as an extra word.
    ASSERT_EQ(load({"--memory-limit", word}, &settings, &error), kBadSettings);
    EXPECT_EQ(error, "--memory-limit: bad memory size '" + std::string(word) +
                         "' (bytes, or a number with K, M or G; 0: no limit)");
  }
  Settings settings;
  std::string error;
  EXPECT_EQ(parseConfig("memoryLimit\n", "t.conf", &settings, &error), kSettingsError);
  EXPECT_EQ(error, "t.conf:1: missing BYTES after 'memoryLimit'");
  EXPECT_EQ(load({"--memory-limit"}, &settings, &error), kBadSettings);
  EXPECT_EQ(error, "--memory-limit: missing value");
}

// The recorder's size takes the same words; 0, the default, is off.
TEST(MemoryLimitTest, TheRecorderSizeTakesTheSameWordsAndTheOptionOverridesTheFile) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.word);
    Settings fromFile, fromOption;
    std::string error;
    ASSERT_EQ(parseConfig(std::string("recorder ") + c.word + "\n", "t.conf", &fromFile, &error),
              kSettingsOk)
        << error;
    EXPECT_EQ(fromFile.recorderSize, c.bytes);
    // The file's 1M is in place before the option is read into the same settings, so even the word
    // 0 has to replace it.
    ASSERT_EQ(parseConfig("recorder 1M\n", "t.conf", &fromOption, &error), kSettingsOk);
    ASSERT_EQ(load({"--recorder", c.word}, &fromOption, &error), kRunAgent) << error;
    EXPECT_EQ(fromOption.recorderSize, c.bytes);
  }
  for (const char* word : kRefused) {
    SCOPED_TRACE(std::string("'") + word + "'");
    Settings settings;
    std::string error;
    ASSERT_EQ(load({"--recorder", word}, &settings, &error), kBadSettings);
    // The wording matches the memory limit's except for its end, because 0 means off here and not
    // unlimited.
    EXPECT_EQ(error, "--recorder: bad memory size '" + std::string(word) +
                         "' (bytes, or a number with K, M or G; 0: off)");
  }
  Settings settings;
  std::string error;
  EXPECT_EQ(settings.recorderSize, 0u);
  EXPECT_EQ(parseConfig("recorder 1X\n", "t.conf", &settings, &error), kSettingsError);
  EXPECT_EQ(error, "t.conf:1: bad memory size '1X' (bytes, or a number with K, M or G; 0: off)");
}

// The process id in the name keeps test processes running side by side from writing to the same
// file. A failed open is reported with EXPECT, since ASSERT cannot be used in a function that
// returns a value, and the path is returned all the same.
std::string writeTempFile(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

TEST(MemoryLimitTest, TheOptionOverridesTheFileAndStartUpInstallsIt) {
  const std::string path = writeTempFile("memory_limit.conf", "memoryLimit 1G\n");
  Settings settings;
  std::string error;
  // The option stands before --config and still wins, so it is the source that decides and not the
  // order on the command line.
  ASSERT_EQ(load({"--memory-limit=8M", "--config", path}, &settings, &error), kRunAgent) << error;
  EXPECT_EQ(settings.memoryLimit, 8 * kMiB);
  Settings fileOnly;
  ASSERT_EQ(load({"--config", path}, &fileOnly, &error), kRunAgent) << error;
  EXPECT_EQ(fileOnly.memoryLimit, kGiB);

  struct Case {
    const char* what;
    Settings settings;
    uint64_t limit;
  };
  // Left untouched, the limit counts as unset and gives the default; an explicit 0 is a different
  // thing and means no limit.
  Settings unset;
  Settings none;
  none.memoryLimit = 0;
  const Case cases[] = {
      {"8M", settings, 8 * kMiB},
      {"unset: the default", unset, defaultMemoryLimit()},
      {"0: no limit", none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The budget is shared by the whole process, so it is reset before each case to keep one
    // case's limit from passing for the next one's.
    memoryBudget().reset();
    applySettings(c.settings);
    EXPECT_EQ(memoryBudget().limit(), c.limit);
  }
  memoryBudget().reset();
  // A default of 0 would read as no limit at all.
  EXPECT_GT(defaultMemoryLimit(), 0u);
}

}  // namespace
}  // namespace otnsim
