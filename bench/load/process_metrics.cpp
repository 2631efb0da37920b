/*
 * Reads a process's resident memory and CPU time from the text of its /proc status and stat files.
 * The parsing functions take the file's text, so they can be tested on plain strings.
 * resident_bytes and cpu_seconds read the file for a pid, pass its text to the parser and carry
 * each error message outward.
 */
#include "bench/load/process_metrics.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace krondo::load {
namespace {

std::expected<std::string, std::string> read_proc_file(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  std::ifstream file(path);
  // A process that has exited has no /proc directory, so the open fails.
  if (!file) return std::unexpected("cannot read " + path + " (is the process running?)");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string_view skip_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::optional<std::uint64_t> leading_number(std::string_view text) {
  std::uint64_t value = 0;
  // Reads digits from the start and ignores whatever follows them; leading whitespace or a minus
  // sign makes the read fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<std::uint64_t, std::string> resident_bytes_from_status(std::string_view status) {
  constexpr std::string_view kKey = "VmRSS:";
  // Walks the text line by line. For a last line without a newline, find returns npos, which min
  // clamps to the end of the text.
  for (std::size_t start = 0; start < status.size();) {
    const std::size_t end = std::min(status.find('\n', start), status.size());
    const std::string_view line = status.substr(start, end - start);
    if (line.starts_with(kKey)) {
      const std::string_view rest = skip_spaces(line.substr(kKey.size()));
      const auto kilobytes = leading_number(rest);
      // The line must also end in "kB": "VmRSS:\t   12345 kB" gives 12345 * 1024 = 12641280 bytes.
      if (!kilobytes || !rest.ends_with("kB")) {
        return std::unexpected("unreadable VmRSS line: '" + std::string(line) + "'");
      }
      return *kilobytes * 1024;
    }
    // Steps past the newline; after the last line, start passes the end and the loop stops.
    start = end + 1;
  }
  return std::unexpected(std::string("no VmRSS line in the process status"));
}

std::expected<std::uint64_t, std::string> cpu_ticks_from_stat(std::string_view stat) {
  // The command name (field 2) is in parentheses and may hold spaces and parentheses itself:
  // the fields are counted from the last ')'. utime and stime are fields 14 and 15.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) {
    return std::unexpected(std::string("unreadable process stat: no command name"));
  }
  // The first field after the last ')' is field 3, the process state.
  std::istringstream fields{std::string(stat.substr(name_end + 1))};
  std::string field;
  std::uint64_t ticks = 0;
  // Reads fields 3 to 15, skips 3 to 13 and adds 14 and 15: utime 170 plus stime 30 gives 200.
  for (int number = 3; number <= 15; ++number) {
    if (!(fields >> field)) {
      return std::unexpected("unreadable process stat: only " + std::to_string(number - 1) +
                             " fields");
    }
    if (number < 14) continue;
    const auto value = leading_number(field);
    if (!value) return std::unexpected("unreadable process stat field: '" + field + "'");
    ticks += *value;
  }
  return ticks;
}

std::expected<std::uint64_t, std::string> resident_bytes(pid_t pid) {
  const auto status = read_proc_file(pid, "status");
  if (!status) return std::unexpected(status.error());
  return resident_bytes_from_status(*status);
}

std::expected<double, std::string> cpu_seconds(pid_t pid) {
  // The number of clock ticks per second is asked of the system once and kept for later calls.
  static const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const auto stat = read_proc_file(pid, "stat");
  if (!stat) return std::unexpected(stat.error());
  const auto ticks = cpu_ticks_from_stat(*stat);
  if (!ticks) return std::unexpected(ticks.error());
  // For example, 200 ticks at 100 ticks per second is 2.0 seconds.
  return static_cast<double>(*ticks) / static_cast<double>(ticks_per_second);
}

}  // namespace krondo::load
