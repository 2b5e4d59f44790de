// Child processes for the end-to-end tests: the agent under test and the
// net-snmp command-line clients.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace otnsim::e2e {

// A directory made under $TMPDIR (or /tmp); removed with its contents when the
// object goes. Not copyable.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `text` to the file `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// The whole content of a file, or "" when it cannot be read.
std::string readFile(const std::string& path);

// A started child whose standard output and standard error go to two files.
// The destructor stops it (SIGTERM, then SIGKILL) and reaps it, so no test
// leaves a process behind. Only the child's own PID is ever signalled.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path) with `argv` and this process's environment
  // changed by `environment`: an entry "NAME=value" sets NAME, replacing
  // whatever value this process has; an entry "NAME" (no '=') leaves NAME
  // out. The test's entries win over the caller's. Standard input is /dev/null.
  // The child is killed should this process end first. Returns false when
  // no process could be made; a program that cannot be run exits with 127.
  bool start(const std::vector<std::string>& argv, const std::string& stdoutPath,
             const std::string& stderrPath, const std::vector<std::string>& environment = {});

  // Waits up to `limit` for the child to end by itself. Returns its exit
  // status (0..255), 128 + the signal for a signalled child, or -1 when it is
  // still running after `limit`.
  int waitForExit(std::chrono::milliseconds limit);

  // True while the child has been started and not yet reaped.
  bool running();

  // SIGTERM, a short grace, then SIGKILL; reaps the child. Returns what
  // waitForExit would have; for a child already reaped, the status it ended
  // with (-1 when none was started).
  int stop();

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a command to its end (killed after `limit`) and collects its output.
struct CommandResult {
  int exitCode = -1;  // as ChildProcess::waitForExit; -1 when killed at the limit
  std::string out;
  std::string err;
};
CommandResult runCommand(const std::vector<std::string>& argv, const TempDir& scratch,
                         std::chrono::milliseconds limit,
                         const std::vector<std::string>& environment = {});

}  // namespace otnsim::e2e
