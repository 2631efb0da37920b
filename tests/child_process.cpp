/*
 * Runs a program as a child process and captures its output. The constructor forks and execs the
 * program with standard output and standard error redirected into pipes. Two reader threads drain
 * those pipes into out_ and err_ under mutex_. wait_for_exit polls waitpid until the child ends,
 * records status_, and joins the readers so the captured output is complete. kill signals only
 * while no status is recorded, and the destructor kills, waits and joins in that order. free_port
 * turns the loopback lookup's error into an exception.
 */
#include "tests/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/src/process/exec_arguments.h"
#include "common/src/process/free_loopback_port.h"

namespace krondo::testing {
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program except for the dup2 copies, which do
  // not carry the flag. Otherwise the child would hold the write ends open and the readers would
  // never see end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = common::environment_with(environment);
  auto argv = common::exec_pointers(argv_texts);
  auto envp = common::exec_pointers(env_texts);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. 127 is the shell's status for a command that cannot be run,
    // and _Exit skips exit handlers and stdio buffers copied from the parent by fork.
    std::_Exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent has already closed its write ends, so each reader sees end of file once the child's
  // copies close.
  out_reader_ = std::thread([this, fd = out_pipe[0]] { collect(fd, out_); });
  err_reader_ = std::thread([this, fd = err_pipe[0]] { collect(fd, err_); });
}

ChildProcess::~ChildProcess() {
  kill();
  // Reaps the killed child; the joins below cover the case where the wait ran out before the
  // readers were joined.
  wait_for_exit(std::chrono::seconds(10));
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void ChildProcess::collect(int fd, std::string& into) {
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    // A count of 0 is end of file and a negative count is an error; both end the reader.
    if (count <= 0) break;
    std::lock_guard lock(mutex_);
    into.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // A signal gives a negative status, so SIGKILL (9) gives -9 and never collides with an exit
      // code.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      // Everything the process wrote is collected once its pipes are closed.
      if (out_reader_.joinable()) out_reader_.join();
      if (err_reader_.joinable()) err_reader_.join();
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ChildProcess::wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (standard_error().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string ChildProcess::standard_output() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ChildProcess::standard_error() const {
  std::lock_guard lock(mutex_);
  return err_;
}

void ChildProcess::kill() {
  // Does nothing once status_ is set, so a pid that has already been reaped, and may have been
  // reused, is never signalled.
  if (!status_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

int free_port() {
  const auto port = common::free_loopback_port();
  if (!port) throw std::runtime_error(port.error());
  return *port;
}

}  // namespace krondo::testing
