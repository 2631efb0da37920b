#pragma once

// Resident memory and CPU time of a running process, read from /proc.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace krondo::load {

// The resident set in bytes from the text of /proc/PID/status (its VmRSS line, in kB).
std::expected<std::uint64_t, std::string> resident_bytes_from_status(std::string_view status);

// User plus system CPU time in clock ticks from the text of /proc/PID/stat.
std::expected<std::uint64_t, std::string> cpu_ticks_from_stat(std::string_view stat);

std::expected<std::uint64_t, std::string> resident_bytes(pid_t pid);
// CPU time in seconds used by the process so far.
std::expected<double, std::string> cpu_seconds(pid_t pid);

}  // namespace krondo::load
