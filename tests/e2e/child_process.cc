/*
 * Runs programs for the tests and collects their exit status and output. ChildProcess forks and
 * executes a program with its output sent to files, then polls for its end; pid_ is positive only
 * while there is a child to reap, and status_ keeps the last result. runCommand builds on it for
 * programs that end by themselves, with files in a TempDir that is removed with all its contents.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace otnsim::e2e {

namespace {

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137, one ended by SIGTERM
// (15) gives 143.
int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// "NAME" of "NAME=value" (or of a bare "NAME").
std::string variableName(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/otnsim-e2e-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp replaces the X's in place, hence the writable, terminated buffer. On failure path_
  // stays empty, and the destructor then removes nothing.
  if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The overload with an error code reports a failure without throwing, which a destructor must
  // not do.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  std::string file = path_ + "/" + name;
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << text;
  return file;
}

// A file that cannot be opened reads as "", so callers can poll for output before the child has
// created the file.
std::string readFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

ChildProcess::~ChildProcess() {
  stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& stdoutPath,
                         const std::string& stderrPath,
                         const std::vector<std::string>& environment) {
  if (pid_ > 0 || argv.empty()) return false;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The test's entries first, then every inherited one they do not name: a
  // program sees the first entry of a name, so a caller's MIBS, SNMPCONFPATH
  // or the like must not come before (or beside) the test's own.
  std::vector<std::string> named;
  std::vector<char*> env;
  for (const std::string& entry : environment) {
    named.push_back(variableName(entry));
    // A bare "NAME" is noted above but not passed on, so it removes an inherited variable from the
    // child's environment.
    if (entry.find('=') != std::string::npos) env.push_back(const_cast<char*>(entry.c_str()));
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::find(named.begin(), named.end(), variableName(*entry)) == named.end()) {
      env.push_back(*entry);
    }
  }
  env.push_back(nullptr);

  // The argument and environment arrays are complete before the fork: in a process with several
  // threads the child may only make async-signal-safe calls until execve, which rules out
  // allocating memory.
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Dies with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal will come; a changed parent pid
    // reveals that.
    if (getppid() != parent) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(args[0], args.data(), env.data());
    // Reached only when execve failed. The message goes to the stderr file, and status 127 is what
    // a shell gives for a command it cannot find.
    const char* why = "cannot run ";
    [[maybe_unused]] ssize_t ignored = write(2, why, std::strlen(why));
    ignored = write(2, args[0], std::strlen(args[0]));
    ignored = write(2, "\n", 1);
    _exit(127);
  }
  pid_ = child;
  status_ = -1;
  return true;
}

// Returns the exit status, or -1 if the child still runs at the limit. A limit of 0 polls exactly
// once. After the child is reaped, further calls return the stored status, as its pid may by then
// belong to another process.
int ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      status_ = decodeStatus(status);
      return status_;
    }
    if (done < 0) {  // not our child any more; nothing left to reap
      pid_ = -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ChildProcess::running() {
  return pid_ > 0 && waitForExit(std::chrono::milliseconds(0)) < 0;
}

// Asks with SIGTERM first, so that the program can finish its output, and uses SIGKILL if it has
// not ended within 2 seconds.
int ChildProcess::stop() {
  if (pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  int status = waitForExit(std::chrono::milliseconds(2000));
  if (status >= 0) return status;
  kill(pid_, SIGKILL);
  return waitForExit(std::chrono::milliseconds(5000));
}

CommandResult runCommand(const std::vector<std::string>& argv, const TempDir& scratch,
                         std::chrono::milliseconds limit,
                         const std::vector<std::string>& environment) {
  static std::atomic<int> serial{0};
  // The counter gives each command files of its own (cmd0, cmd1 and so on), so commands that share
  // a scratch directory do not overwrite each other's output.
  std::string stem = scratch.path() + "/cmd" + std::to_string(serial++);
  CommandResult result;
  ChildProcess child;
  if (!child.start(argv, stem + ".out", stem + ".err", environment)) {
    result.err = "cannot start " + (argv.empty() ? std::string("(nothing)") : argv[0]);
    return result;
  }
  result.exitCode = child.waitForExit(limit);
  // After a timeout exitCode stays negative, as the status from stop is not taken over. Stopping
  // comes before reading, so the files hold what was written up to the end.
  if (result.exitCode < 0) child.stop();
  result.out = readFile(stem + ".out");
  result.err = readFile(stem + ".err");
  return result;
}

}  // namespace otnsim::e2e
