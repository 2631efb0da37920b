#pragma once

// A server under measurement: a process the tool starts on a free loopback port, or one that
// already runs at a given address.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace krondo::load {

class ServerProcess {
 public:
  // Starts `program` with `arguments`, in which every "{address}" is replaced by the chosen
  // address, and waits until its standard error shows `ready_text`.
  static std::expected<std::unique_ptr<ServerProcess>, std::string> start(
      const std::string& program, const std::vector<std::string>& arguments,
      const std::string& ready_text, std::chrono::milliseconds timeout);
  // A server that someone else runs; without a pid no memory or CPU figures can be read.
  static std::unique_ptr<ServerProcess> running(std::string address, std::optional<pid_t> pid);

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // Ends a started process; a running one is left alone.
  ~ServerProcess();

  const std::string& address() const { return address_; }
  std::optional<pid_t> pid() const { return pid_; }
  // An error with the end of its standard error when a started process is no longer running.
  std::expected<void, std::string> check_running();

 private:
  ServerProcess(std::string address, std::optional<pid_t> pid, bool owned)
      : address_(std::move(address)), pid_(pid), owned_(owned) {}
  void collect_stderr(int fd);
  std::string stderr_tail() const;

  std::string address_;
  std::optional<pid_t> pid_;
  bool owned_ = false;
  bool exited_ = false;
  std::thread stderr_reader_;
  mutable std::mutex mutex_;
  std::string stderr_;
};

}  // namespace krondo::load
