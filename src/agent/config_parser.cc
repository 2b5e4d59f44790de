// The configuration file: one directive a line, words separated by blanks, a
// `#` outside quotes starting a comment. A TEXT is a bare word or a
// double-quoted string with the escapes \\, \" and \xHH; its bytes are kept
// as they stand.
// The directives themselves live in config_*.cc, a file for each group.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/config_directives.h"
#include "agent/settings.h"
#include "words/numbers.h"

namespace otnsim {
namespace config {
namespace {

using Words = std::vector<std::string>;

// The carriage return counts as a blank because lines are cut at the newline alone, so a file with
// CRLF line ends reads the same.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Turns a zero-based byte index into a column counted from 1: index 0 is column 1.
std::string column(size_t index) {
  return " at column " + std::to_string(index + 1);
}

// Reads the quoted text that starts at line[*at] (the opening quote) into
// *word and leaves *at past the closing quote.
bool readQuoted(std::string_view line, size_t* at, std::string* word, std::string* fault) {
  // Works on a copy of the position: *at stays on the opening quote until success, which lets the
  // unterminated-quote fault point there.
  size_t i = *at + 1;
  while (i < line.size() && line[i] != '"') {
    if (line[i] != '\\') {
      *word += line[i++];
      continue;
    }
    const size_t escape = i;
    // Both characters are consumed together, so an escaped quote does not end the loop.
    if (i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      *word += line[i + 1];
      i += 2;
      continue;
    }
    // The bound covers both digits before they are read. Exactly two are taken: `\x41` gives 4 *
    // 16 + 1 = 65, the letter A, and in `\x414` the last 4 is plain text.
    if (i + 3 < line.size() && line[i + 1] == 'x' && hexDigit(line[i + 2]) >= 0 &&
        hexDigit(line[i + 3]) >= 0) {
      *word += static_cast<char>(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3]));
      i += 4;
      continue;
    }
    *fault = "bad escape" + column(escape) + " (use \\\\, \\\" or \\xHH)";
    return false;
  }
  // The loop ends at a closing quote or at the end of the line; only the latter is a fault.
  if (i >= line.size()) {
    *fault = "unterminated quote" + column(*at);
    return false;
  }
  ++i;
  // `"a"b` is refused instead of being read as one word or two, while `"a"#note` is accepted and
  // starts a comment.
  if (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
    *fault = "text runs on after its closing quote" + column(i);
    return false;
  }
  *at = i;
  return true;
}

bool parseLine(std::string_view text, std::string_view origin, Settings* settings,
               std::string* fault) {
  Words words;
  if (!splitLine(text, &words, fault)) return false;
  // Blank lines and lines with only a comment have no words and are accepted.
  if (words.empty()) return true;
  for (const auto group : kDirectiveGroups) {
    for (const Directive& directive : group()) {
      if (!sameWord(words[0], directive.name)) continue;
      // The Line only points into `words` and the caller's origin, so it is valid just for the
      // call; what a handler keeps, it has to copy. A lone directive name gives count 0 and args
      // one past the end, so handlers check the count before reading args.
      const Line line{words[0], words.data() + 1, words.size() - 1, settings, fault, origin};
      return directive.handle(line);
    }
  }
  *fault = "unknown directive " + shownWord(words[0]);
  return false;
}

}  // namespace

bool splitLine(std::string_view line, Words* words, std::string* fault) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // A `#` also ends a bare word below, so `port#note` yields `port` and the rest is dropped on
    // the next pass.
    if (i == line.size() || line[i] == '#') return true;
    const size_t start = i;
    std::string word;
    // The quoted form is the only one that can give an empty word, from `""`.
    if (line[i] == '"') {
      if (!readQuoted(line, &i, &word, fault)) return false;
    } else {
      while (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
        // In `ab"c"` the quote is at index 2 and is reported at column 3.
        if (line[i] == '"') {
          *fault = "quote inside a bare word" + column(i);
          return false;
        }
        word += line[i++];
      }
    }
    // Texts end up in NUL-terminated storage, which cannot hold a NUL byte.
    if (word.find('\0') != std::string::npos) {
      *fault = "NUL byte in the word" + column(start);
      return false;
    }
    words->push_back(std::move(word));
  }
}

// Handlers call this before they touch args[0], which makes that read valid.
bool expectCount(const Line& line, size_t count, std::string_view what) {
  if (line.count < count) {
    *line.fault = "missing " + std::string(what) + " after " + shownWord(line.name);
    return false;
  }
  if (line.count > count) {
    *line.fault = "extra word after " + shownWord(line.name);
    return false;
  }
  return true;
}

bool takeText(const Line& line, size_t limit, std::optional<std::string>* slot) {
  if (!expectCount(line, 1, "TEXT")) return false;
  // Counts bytes after the escapes are resolved, so `\x41` counts as one.
  if (line.args[0].size() > limit) {
    *line.fault = "text too long for " + shownWord(line.name) + " (" +
                  std::to_string(line.args[0].size()) + " bytes, at most " + std::to_string(limit) +
                  ")";
    return false;
  }
  *slot = line.args[0];
  return true;
}

bool takePort(const Line& line, uint16_t* port) {
  if (!expectCount(line, 1, "port number")) return false;
  uint32_t value = 0;
  // The range makes the cast to uint16_t below lossless and rules out port 0.
  if (!parseDecimal(line.args[0], 1, 65535, &value)) {
    *line.fault = "bad port number " + shownWord(line.args[0]) + " (1 to 65535)";
    return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace config

// Applies the lines in order and stops at the first fault. What earlier lines set stays in
// *settings, so after kSettingsError it may be partly filled. An empty text is accepted.
int parseConfig(std::string_view text, std::string_view fileName, Settings* settings,
                std::string* error) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Drops the line with its newline: from `a\nb` two bytes go and `b` remains. Without a newline
    // everything goes, so the last line needs none, and a final newline adds no extra line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string fault;
    // Lives for one pass of the loop, and the handlers see it as a view.
    const std::string origin = std::string(fileName) + ":" + std::to_string(lineNumber);
    if (!config::parseLine(line, origin, settings, &fault)) {
      *error = origin + ": " + fault;
      return kSettingsError;
    }
  }
  return kSettingsOk;
}

}  // namespace otnsim
