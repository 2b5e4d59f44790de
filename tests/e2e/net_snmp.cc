/*
 * Runs one net-snmp command-line client per call and turns what it prints into values a test can
 * compare. The request methods put the agent's target in front of their own arguments and go
 * through run, which adds the common options, starts the client and fills a ToolResult. run hands
 * standard output to parseToolOutput, which splits it into bindings and has finish decode the
 * values, and standard error to errorStatusName. The parsing depends on the output options run
 * passes, so the two must change together.
 */
#include "net_snmp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace otnsim::e2e {

namespace {

// The clients print these sentences where a type and value would stand; `type` is the short name a
// test sees in PrintedBinding instead.
struct ExceptionText {
  const char* printed;
  const char* type;
};
constexpr ExceptionText kExceptions[] = {
    {"No Such Object available on this agent at this OID", "noSuchObject"},
    {"No Such Instance currently exists at this OID", "noSuchInstance"},
    {"No more variables left in this MIB View", "endOfMibView"},
};

// Types whose value finish turns into a number; a binding of another type keeps number at 0. Plain
// digits can be expected because of -Ot (raw Timeticks) and -Oe (enumerations without labels).
bool isNumericType(const std::string& type) {
  return type == "INTEGER" || type == "Counter32" || type == "Gauge32" || type == "Timeticks" ||
         type == "UInteger32" || type == "Counter64";
}

// Splits at white space and reads each word in base 16, so "68 69" becomes "hi". The amount of
// space between words does not matter.
std::string hexToBytes(const std::string& hex) {
  std::string bytes;
  std::istringstream words(hex);
  std::string word;
  while (words >> word) bytes += static_cast<char>(std::strtoul(word.c_str(), nullptr, 16));
  return bytes;
}

// Derives bytes or number from type and value. It runs again whenever a continuation line extends
// the value, so it assigns the result from the whole value and never appends to an earlier one.
void finish(PrintedBinding* binding) {
  std::string& value = binding->value;
  if (binding->type == "Hex-STRING") {
    binding->bytes = hexToBytes(value);
  } else if (binding->type == "STRING" && value.size() >= 2 && value.front() == '"') {
    // Drops the quotes at both ends: "ab" with its quotes is 4 characters, and substr(1, 2) leaves
    // ab.
    binding->bytes = value.substr(1, value.size() - 2);
  } else if (binding->type.empty() && value == "\"\"") {
    // An empty string is printed as two quotes with no type before them; it becomes a STRING whose
    // bytes stay empty.
    binding->type = "STRING";
  } else if (isNumericType(binding->type)) {
    binding->number = std::strtoll(value.c_str(), nullptr, 10);
  }
}

// "Reason: inconsistentValue (...)" or "Reason: (noSuchName) ..." to the name.
std::string errorStatusName(const std::string& err) {
  size_t at = err.find("Reason: ");
  if (at == std::string::npos) return "";
  // 8 is the length of "Reason: ", so `at` now stands on the name or on its opening parenthesis.
  at += 8;
  if (at < err.size() && err[at] == '(') {
    size_t end = err.find(')', at);
    return end == std::string::npos ? "" : err.substr(at + 1, end - at - 1);
  }
  size_t end = err.find_first_of(" \n", at);
  return err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

// A line that starts with a dot and contains " = " opens a binding. Other non-empty lines extend
// the last one, or are dropped when there is none yet.
std::vector<PrintedBinding> parseToolOutput(const std::string& out) {
  std::vector<PrintedBinding> bindings;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t equals = line.find(" = ");
    if (line.empty() || line[0] != '.' || equals == std::string::npos) {
      // A long hexadecimal string goes on over several lines.
      if (!bindings.empty() && !line.empty()) {
        // The space keeps the last byte of one line and the first of the next two separate words
        // for hexToBytes.
        bindings.back().value += " " + line;
        finish(&bindings.back());
      }
      continue;
    }
    PrintedBinding binding;
    binding.oid = line.substr(1, equals - 1);
    std::string rest = line.substr(equals + 3);
    for (const ExceptionText& exception : kExceptions) {
      // Only the start is compared, because net-snmp may add an explanation after the sentence.
      // Such a binding keeps an empty value and skips finish.
      if (rest.rfind(exception.printed, 0) == 0) binding.type = exception.type;
    }
    if (binding.type.empty()) {
      size_t colon = rest.find(": ");
      // A quoted value may contain ": " itself, so it is not split into type and value.
      if (colon != std::string::npos && rest[0] != '"') {
        binding.type = rest.substr(0, colon);
        binding.value = rest.substr(colon + 2);
      } else {
        binding.value = rest;
      }
      // Strip the separator net-snmp leaves after the last hex byte.
      while (!binding.value.empty() && binding.value.back() == ' ') binding.value.pop_back();
      finish(&binding);
    }
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

ToolResult NetSnmp::run(const std::string& tool, const std::string& community,
                        const std::vector<std::string>& args, const std::string& version) const {
  // -On prints the leading dot parseToolOutput looks for, and -Ox prints strings as hexadecimal.
  // With -r 0 nothing is sent again, so an unanswered request ends as a timeout after the one
  // second of -t.
  std::vector<std::string> argv = {"/usr/bin/" + tool,
                                   "-v",
                                   version,
                                   "-c",
                                   community,
                                   "-m",
                                   "",
                                   "-t",
                                   "1",
                                   "-r",
                                   "0",
                                   "-On",
                                   "-Ot",
                                   "-Ox",
                                   "-Oe"};
  argv.insert(argv.end(), args.begin(), args.end());
  // A missing client fails the test with the package to install, not with
  // whatever its empty output would make of the test's own checks.
  if (access(argv[0].c_str(), X_OK) != 0) {
    ADD_FAILURE() << argv[0] << " not found: install the Debian package snmp"
                  << " (scripts/test installs it)";
    ToolResult missing;
    // 127 is also what a shell returns for a command it cannot find. ADD_FAILURE does not stop the
    // test, so the caller still needs a result to look at.
    missing.exitCode = 127;
    missing.err = "cannot run " + argv[0] + "\n";
    return missing;
  }
  // Whatever net-snmp would take from the caller's environment is replaced
  // or left out, so a developer's own setup cannot change what they print.
  std::vector<std::string> environment = {"MIBS=",
                                          "MIBDIRS",
                                          "MIBFILES",
                                          "PREFIX",
                                          "SNMPCONFPATH=" + scratch_.path(),
                                          "SNMP_PERSISTENT_DIR=" + scratch_.path(),
                                          "SNMP_PERSISTENT_FILE"};
  // The clients bound themselves (-t 1 -r 0 per request); this only stops a
  // walk that never ends.
  CommandResult done = runCommand(argv, scratch_, std::chrono::seconds(120), environment);
  ToolResult result;
  result.exitCode = done.exitCode;
  result.out = std::move(done.out);
  result.err = std::move(done.err);
  // Parses result.out, as done.out has just been moved from.
  result.bindings = parseToolOutput(result.out);
  result.errorStatus = errorStatusName(result.err);
  result.timedOut = result.err.find("Timeout") != std::string::npos;
  return result;
}

ToolResult NetSnmp::get(const std::string& community, const std::vector<std::string>& oids) const {
  std::vector<std::string> args = {target()};
  args.insert(args.end(), oids.begin(), oids.end());
  return run("snmpget", community, args);
}

ToolResult NetSnmp::getNext(const std::string& community,
                            const std::vector<std::string>& oids) const {
  std::vector<std::string> args = {target()};
  args.insert(args.end(), oids.begin(), oids.end());
  return run("snmpgetnext", community, args);
}

ToolResult NetSnmp::set(const std::string& community,
                        const std::vector<std::string>& triples) const {
  std::vector<std::string> args = {target()};
  args.insert(args.end(), triples.begin(), triples.end());
  return run("snmpset", community, args);
}

ToolResult NetSnmp::walk(const std::string& community, const std::string& root) const {
  return run("snmpwalk", community, {target(), root});
}

// GetBulk does not exist in SNMPv1; this relies on run's default version, 2c.
ToolResult NetSnmp::bulkWalk(const std::string& community, const std::string& root) const {
  return run("snmpbulkwalk", community, {target(), root});
}

}  // namespace otnsim::e2e
