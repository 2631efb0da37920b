#pragma once

// Test helper: runs a program as a child process with its own environment, collects what it
// writes on standard output and standard error, and ends it when the test is done.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace krondo::testing {

class ChildProcess {
 public:
  // Starts `program` with `arguments`; the environment is the test's own with `environment`
  // laid over it (an empty value removes the variable).
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the process if it still runs.
  ~ChildProcess();

  // The exit status, or -signal when a signal ended it; nothing if it still runs at the end of
  // the time-out.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  // Waits until standard error holds `text`; false at the end of the time-out.
  bool wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout);

  pid_t pid() const { return pid_; }
  std::string standard_output() const;
  std::string standard_error() const;
  void kill();

 private:
  void collect(int fd, std::string& into);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

// A TCP port on the loopback address that was free a moment ago.
int free_port();

}  // namespace krondo::testing
