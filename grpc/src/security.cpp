/*
 * Reads PEM files from disk and decides how the server's TLS is set up. read_pem_file opens a path
 * with POSIX calls, reads the whole file and accepts it only as valid UTF-8. Each failure is
 * reported with the quoted path and, for system errors, the OS error text, and a small RAII holder
 * closes the descriptor on every return. TLSConfig::is_config_conflicting yields a warning when
 * the insecure flag comes with any PEM text, and TLSConfig::create turns the flag and the three
 * optional texts into a TLS config, insecure mode or an error message.
 */
#include "grpc/src/security.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/src/quoted.h"
#include "common/src/utf8.h"

namespace krondo::grpc_middleware {
namespace {

std::string system_error_text(int error_number) {
  // Formats as "<strerror text> (os error <n>)"; for example, ENOENT on Linux gives "No such file
  // or directory (os error 2)", the form the tests expect.
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

// Closes the file descriptor on every path out of read_pem_file.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    // A failed open leaves a negative value here, so nothing is closed.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, PemReadError> read_pem_file(const std::string& path) {
  const std::string quoted = common::quoted(path);
  // O_CLOEXEC keeps the descriptor from being inherited by programs started through exec.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return std::unexpected(PemReadError{fmt::format("Error during opening the given file {}: {}",
                                                    quoted, system_error_text(errno))});
  }
  std::string content;
  char buffer[8192];
  while (true) {
    // Reads in 8 KiB chunks until read returns 0 at end of file; a directory opens fine and fails
    // only here, with EISDIR.
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      // An interrupted read is retried instead of being reported as a failure.
      if (errno == EINTR) continue;
      return std::unexpected(PemReadError{fmt::format("Error during reading the given file {}: {}",
                                                      quoted, system_error_text(errno))});
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
  // Checked only after the whole file is in memory; the message carries the byte offset that
  // common::find_invalid_utf8 returns.
  if (const auto invalid = common::find_invalid_utf8(content)) {
    return std::unexpected(PemReadError{
        fmt::format("Error during reading the given file {}: invalid UTF-8 data at byte {}", quoted,
                    *invalid)});
  }
  return content;
}

std::optional<std::string> TLSConfig::is_config_conflicting(
    bool insecure, const std::optional<std::string>& ca_pem,
    const std::optional<std::string>& crt_pem, const std::optional<std::string>& key_pem) {
  if (insecure && (ca_pem || crt_pem || key_pem)) {
    return "Insecure and secure flags specified at the same time. Defaulting to secure "
           "communication.";
  }
  return std::nullopt;
}

std::expected<std::optional<TLSConfig>, std::string> TLSConfig::create(
    bool insecure, std::optional<std::string> ca_pem, std::optional<std::string> crt_pem,
    std::optional<std::string> key_pem) {
  // All three texts present wins whatever the flag says, and only presence is checked, so three
  // empty strings still give TLS; the texts are taken by value and moved in.
  if (ca_pem && crt_pem && key_pem) {
    return TLSConfig{std::move(*ca_pem), std::move(*crt_pem), std::move(*key_pem)};
  }
  // Insecure mode needs the flag and no text at all; a set flag with some but not all texts falls
  // through to the error.
  if (insecure && !ca_pem && !crt_pem && !key_pem) return std::optional<TLSConfig>();

  // Certificates are public; the private key is never written into a message.
  const auto shown = [](const std::optional<std::string>& text) {
    // An absent certificate text shows as "" in the message; a present one is shown in full.
    return text ? *text : std::string("\"\"");
  };
  return std::unexpected(fmt::format(
      "Either provide mTLS config via the '--ca_pem {}', '--crt_pem {}' and '--key_pem {}' "
      "options or deactivate mTLS with the '--insecure' option!",
      shown(ca_pem), shown(crt_pem), key_pem ? "[private key not shown]" : "\"\""));
}

}  // namespace krondo::grpc_middleware
