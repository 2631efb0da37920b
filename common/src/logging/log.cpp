/*
 * Routes every log record through one process-wide pair of a LogFilter and an spdlog logger that
 * writes to standard error. init and init_from_environment build a new pair and publish it through
 * atomic pointers in a static LoggerState. enabled and logging_enabled consult the filter, and
 * write hands an already formatted message to the logger. A use before any init installs the
 * default info filter with automatic colouring. Each line reads "[time LEVEL target] message": the
 * formatter supplies the time and the padded level, and write adds the target and the closing
 * bracket.
 */
#include "common/src/logging/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krondo::log {
namespace {

constexpr std::string_view kFilterVariable = "KRONDOD_LOG";
constexpr std::string_view kStyleVariable = "KRONDOD_LOG_STYLE";

// Writes our level names (ERROR, WARN, ...) padded to one width; spdlog's own names differ.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  // Pads to five characters, the length of ERROR and DEBUG, so messages line up: WARN becomes
  // "WARN " and, with the pattern's following space, is followed by two blanks.
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(to_level(msg.level));
    dest.append(name.data(), name.data() + name.size());
    for (std::size_t i = name.size(); i < 5; ++i) dest.push_back(' ');
  }
  // spdlog requires clone; the flag holds no state, so a new instance serves.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }

 private:
  static Level to_level(spdlog::level::level_enum level) {
    switch (level) {
      // critical has no Level of its own and is shown as ERROR; any spdlog level not listed falls
      // back to TRACE.
      case spdlog::level::critical:
      case spdlog::level::err: return Level::Error;
      case spdlog::level::warn: return Level::Warn;
      case spdlog::level::info: return Level::Info;
      case spdlog::level::debug: return Level::Debug;
      default: return Level::Trace;
    }
  }
};

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    // Off, and any value outside the enum, leaves the switch and maps to spdlog's off level.
    case Level::Off: break;
  }
  return spdlog::level::off;
}

spdlog::color_mode to_spdlog(ColorMode mode) {
  switch (mode) {
    case ColorMode::Always: return spdlog::color_mode::always;
    case ColorMode::Never: return spdlog::color_mode::never;
    case ColorMode::Auto: break;
  }
  return spdlog::color_mode::automatic;
}

// The filter and the sink are read on every record from many threads and replaced only by init(),
// which runs at start-up. Readers take a plain atomic pointer; every instance ever installed is
// kept alive until the process ends, so a reader never sees a dangling pointer.
struct LoggerState {
  std::mutex mutex;  // guards the two lists of kept instances
  std::vector<std::unique_ptr<const LogFilter>> filters;
  std::vector<std::shared_ptr<spdlog::logger>> loggers;
  std::atomic<const LogFilter*> filter{nullptr};
  std::atomic<spdlog::logger*> logger{nullptr};
};

LoggerState& state() {
  static LoggerState instance;
  return instance;
}

// Each call builds a new sink and logger, so an install never changes a logger that readers may
// still hold.
std::shared_ptr<spdlog::logger> make_logger(ColorMode color_mode) {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(to_spdlog(color_mode));
  auto logger = std::make_shared<spdlog::logger>("krondo", std::move(sink));
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // %^ and %$ bound the coloured range, so only the level name is coloured; %* is LevelFlag, and
  // the UTC formatter matches the Z written after the milliseconds.
  formatter->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ %^%*%$ %v");
  logger->set_formatter(std::move(formatter));
  logger->set_level(spdlog::level::trace);  // our own filter decides
  logger->flush_on(spdlog::level::trace);   // records must survive an abrupt exit
  return logger;
}

// Both new instances are kept in the lists before they are published, and the logger is stored
// before the filter, so a reader that acquires the new filter then sees this logger or a later
// one.
void install(LogFilter filter, ColorMode color_mode) {
  LoggerState& s = state();
  std::lock_guard lock(s.mutex);
  s.filters.push_back(std::make_unique<const LogFilter>(std::move(filter)));
  s.loggers.push_back(make_logger(color_mode));
  s.logger.store(s.loggers.back().get(), std::memory_order_release);
  s.filter.store(s.filters.back().get(), std::memory_order_release);
}

// Records written before init() use the default filter and automatic colouring.
void ensure_installed() {
  static std::once_flag once;
  // call_once makes concurrent first uses install a single default, and the null check leaves a
  // filter from an earlier init untouched.
  std::call_once(once, [] {
    if (state().filter.load(std::memory_order_acquire) == nullptr) {
      install(LogFilter::default_filter(), ColorMode::Auto);
    }
  });
}

const LogFilter& current_filter() {
  const LogFilter* filter = state().filter.load(std::memory_order_acquire);
  if (filter != nullptr) return *filter;
  // Once ensure_installed returns, some install has stored a filter, so the second load is not
  // null.
  ensure_installed();
  return *state().filter.load(std::memory_order_acquire);
}

spdlog::logger& current_logger() {
  spdlog::logger* logger = state().logger.load(std::memory_order_acquire);
  if (logger != nullptr) return *logger;
  ensure_installed();
  return *state().logger.load(std::memory_order_acquire);
}

// Writes straight to standard error rather than through the logger, because init_from_environment
// reports problems before it installs the new logger.
void report_setting_error(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

ColorMode color_mode_from_environment() {
  const char* value = std::getenv(std::string(kStyleVariable).c_str());
  if (value == nullptr) return ColorMode::Auto;
  const std::string_view style = value;
  if (style == "auto") return ColorMode::Auto;
  if (style == "always") return ColorMode::Always;
  if (style == "never") return ColorMode::Never;
  // Style matching is case-sensitive, unlike level names; any other value is reported and treated
  // as auto.
  report_setting_error(fmt::format(
      "Ignoring unknown value '{}' of {}: expected auto, always or never", style, kStyleVariable));
  return ColorMode::Auto;
}

LogFilter filter_from_environment() {
  const char* value = std::getenv(std::string(kFilterVariable).c_str());
  // A variable that is set but empty counts as unset and gives the default info filter.
  if (value == nullptr || *value == '\0') return LogFilter::default_filter();
  std::vector<std::string> rejected;
  LogFilter filter = LogFilter::parse(value, &rejected);
  // For example "debug,krondod=bogus" keeps the debug directive and reports "krondod=bogus" once.
  for (const std::string& directive : rejected) {
    report_setting_error(
        fmt::format("Ignoring malformed directive '{}' in {}: expected a level "
                    "or target=level with a level of off, error, warn, info, "
                    "debug or trace",
                    directive, kFilterVariable));
  }
  return filter;
}

}  // namespace

void init(LogFilter filter, ColorMode color_mode) {
  install(std::move(filter), color_mode);
}

void init_from_environment() {
  // The filter is read first, so its reports are written before any style report.
  LogFilter filter = filter_from_environment();
  init(std::move(filter), color_mode_from_environment());
}

bool enabled(Level level, std::string_view target) {
  return current_filter().enabled(level, target);
}

bool logging_enabled() {
  return current_filter().anything_enabled();
}

void write(Level level, std::string_view target, std::string_view message) {
  // The format supplies the target and the closing bracket that pairs with the pattern's opening
  // one.
  current_logger().log(to_spdlog(level), "{}] {}", target, message);
}

}  // namespace krondo::log
