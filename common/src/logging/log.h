#pragma once

// The process-wide logger: records with a level, a target and a message, one line each on
// standard error. Thread-safe. A record that the filter drops is never formatted.
//
// Targets name the origin of a record as a module path written with "::", such as
// "krondod::krondo_server"; the filter (see log_filter.h) selects records by target and level.

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "common/src/logging/log_filter.h"

namespace krondo::log {

enum class ColorMode { Auto, Always, Never };

// Sets the logger up from KRONDOD_LOG (filter, default "info") and KRONDOD_LOG_STYLE (auto,
// always or never; default auto). A malformed directive or style is reported once on standard
// error and ignored. Safe to call again; the last call wins.
void init_from_environment();

// Sets the logger up explicitly; used by init_from_environment and by tests.
void init(LogFilter filter, ColorMode color_mode);

bool enabled(Level level, std::string_view target);

// False when the filter switches every record off.
bool logging_enabled();

// Writes one record unconditionally (the caller has checked `enabled`).
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace krondo::log
