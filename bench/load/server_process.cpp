/*
 * Starts a server program as a child process, or wraps one that already runs, and lets the caller
 * check that a started one is still alive. The child's stdin and stdout go to /dev/null and its
 * stderr to a pipe. A reader thread appends the pipe's bytes to a buffer guarded by a mutex. start
 * polls that buffer for the ready text, and error messages quote its end. check_running reaps the
 * child with a non-blocking waitpid and joins the reader once the child has exited. The destructor
 * kills and reaps a started child that has not been seen to exit, then joins the reader.
 */
#include "bench/load/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "common/src/process/exec_arguments.h"
#include "common/src/process/free_loopback_port.h"

namespace krondo::load {
namespace {

// Enough of a failed server's last words to explain the failure.
constexpr std::size_t kStderrKept = 64 * 1024;

// Quiet, uncoloured server logs: logging at the info level would be measured along with the
// server.
std::vector<std::string> server_environment() {
  return common::environment_with({{"KRONDOD_LOG", "warn"}, {"KRONDOD_LOG_STYLE", "never"}});
}

}  // namespace

std::expected<std::unique_ptr<ServerProcess>, std::string> ServerProcess::start(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::string& ready_text, std::chrono::milliseconds timeout) {
  // Checking execute permission first gives a message with errno instead of a later spawn failure.
  if (::access(program.c_str(), X_OK) != 0) {
    return std::unexpected("cannot run '" + program + "': " + std::strerror(errno));
  }
  const auto port = common::free_loopback_port();
  if (!port) return std::unexpected(port.error());
  const std::string address = "127.0.0.1:" + std::to_string(*port);

  std::vector<std::string> argv_texts{program};
  // Each argument is a copy, so the substitution leaves the caller's vector untouched.
  for (std::string argument : arguments) {
    if (const auto at = argument.find("{address}"); at != std::string::npos) {
      argument.replace(at, std::string_view("{address}").size(), address);
    }
    argv_texts.push_back(std::move(argument));
  }
  std::vector<std::string> env_texts = server_environment();
  auto argv = common::exec_pointers(argv_texts);
  auto envp = common::exec_pointers(env_texts);

  int err_pipe[2];
  // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto descriptor 2,
  // which does not carry the flag.
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(err_pipe[0]);
    return std::unexpected("cannot start '" + program + "': " + std::strerror(spawned));
  }

  // Constructed with new because the constructor is private; owned is true, so the destructor will
  // kill the child.
  std::unique_ptr<ServerProcess> server(new ServerProcess(address, pid, true));
  // The thread holds a raw pointer; the object outlives it because every path out of the
  // destructor joins the thread first.
  server->stderr_reader_ =
      std::thread([raw = server.get(), fd = err_pipe[0]] { raw->collect_stderr(fd); });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each pass checks the ready text, then whether the child ended, then the deadline, sleeping 10
  // ms between passes.
  while (true) {
    {
      std::lock_guard lock(server->mutex_);
      if (server->stderr_.find(ready_text) != std::string::npos) return server;
    }
    if (auto running = server->check_running(); !running) return std::unexpected(running.error());
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected("'" + program + "' did not show \"" + ready_text + "\" within " +
                             std::to_string(timeout.count()) +
                             " ms; its output: " + server->stderr_tail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::unique_ptr<ServerProcess> ServerProcess::running(std::string address,
                                                      std::optional<pid_t> pid) {
  return std::unique_ptr<ServerProcess>(new ServerProcess(std::move(address), pid, false));
}

ServerProcess::~ServerProcess() {
  // exited_ is set only after check_running has reaped the child, so a reaped pid is never
  // signalled or waited on again.
  if (owned_ && pid_ && !exited_) {
    ::kill(*pid_, SIGKILL);
    ::waitpid(*pid_, nullptr, 0);
  }
  if (stderr_reader_.joinable()) stderr_reader_.join();
}

void ServerProcess::collect_stderr(int fd) {
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard lock(mutex_);
    stderr_.append(buffer, static_cast<std::size_t>(count));
    // Trimming waits until the buffer passes twice the kept size: at 128 KiB plus 1 byte, the
    // first 64 KiB plus 1 byte are dropped, leaving the last 64 KiB.
    if (stderr_.size() > 2 * kStderrKept) stderr_.erase(0, stderr_.size() - kStderrKept);
  }
  ::close(fd);
}

std::string ServerProcess::stderr_tail() const {
  std::lock_guard lock(mutex_);
  // At most the last 2000 bytes, enough for an error message.
  return stderr_.size() <= 2000 ? stderr_ : stderr_.substr(stderr_.size() - 2000);
}

std::expected<void, std::string> ServerProcess::check_running() {
  if (!owned_ || !pid_) return {};
  if (!exited_) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; any result other than the pid counts
    // as still running.
    if (::waitpid(*pid_, &status, WNOHANG) != *pid_) return {};
    exited_ = true;
    // Joining waits for the reader to drain the pipe, so the quoted tail includes the child's last
    // output.
    if (stderr_reader_.joinable()) stderr_reader_.join();
  }
  // Once the child has exited, every later call returns this error again.
  return std::unexpected("the server process " + std::to_string(*pid_) +
                         " has ended; its output: " + stderr_tail());
}

}  // namespace krondo::load
