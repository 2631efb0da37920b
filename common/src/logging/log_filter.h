#pragma once

// Which log records are written: a list of directives read from the environment.
//
// A directive is either a level ("debug") that applies to every target, or "target=level"
// that applies to the target and every target below it at a "::" boundary
// ("krondod=debug" covers "krondod::krondo_server" but not "krondodx"). The most specific
// matching directive wins. "off" silences what it matches.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krondo::log {

// Ordered by verbosity: a record is written when its level is at most the allowed level.
enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);
std::optional<Level> parse_level(std::string_view text);

class LogFilter {
 public:
  struct Directive {
    std::string target;  // empty: applies to every target
    Level level;
  };

  // Parses a comma-separated directive list. Malformed directives are skipped; their texts are
  // collected in `rejected` so the caller can report them once.
  static LogFilter parse(std::string_view spec, std::vector<std::string>* rejected = nullptr);

  // The filter used when nothing is configured: info for every target.
  static LogFilter default_filter();

  bool enabled(Level level, std::string_view target) const;

  // Whether any target can have any record written; false means logging is switched off.
  bool anything_enabled() const;

 private:
  Level allowed_level(std::string_view target) const;

  // Sorted by target length, longest first, so the first match is the most specific one.
  std::vector<Directive> directives_;
};

}  // namespace krondo::log
