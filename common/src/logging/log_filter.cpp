/*
 * Parses comma-separated log directives into a LogFilter and answers, for a level and a target,
 * whether a record passes. parse validates each piece, keeps only the last directive per target
 * and sorts the directives longest target first. allowed_level then takes the first directive
 * whose target covers the record's target, and enabled compares the record's level with it. A
 * target that no directive covers gets Off.
 */
#include "common/src/logging/log_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace krondo::log {
namespace {

constexpr std::array<std::pair<std::string_view, Level>, 6> kLevelNames{{
    {"off", Level::Off},
    {"error", Level::Error},
    {"warn", Level::Warn},
    {"info", Level::Info},
    {"debug", Level::Debug},
    {"trace", Level::Trace},
}};

std::string_view trim(std::string_view text) {
  // The unsigned char parameter keeps negative char values away from isspace, where they are
  // undefined.
  const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// A target is made of identifiers joined by "::".
bool is_valid_target(std::string_view target) {
  if (target.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // Splits on each "::": "a::::b" yields an empty middle segment and "a::" an empty last one,
    // and both are rejected.
    const std::size_t end = target.find("::", start);
    const std::string_view segment = target.substr(start, end - start);
    if (segment.empty()) return false;
    for (const unsigned char c : segment) {
      if (std::isalnum(c) == 0 && c != '_' && c != '-') return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 2;
  }
}

bool covers(std::string_view directive_target, std::string_view target) {
  if (directive_target.empty()) return true;
  // Coverage stops at a "::" boundary: "krondod" covers "krondod::main", but for "krondodx" the
  // rest is "x", so it does not.
  if (!target.starts_with(directive_target)) return false;
  const std::string_view rest = target.substr(directive_target.size());
  return rest.empty() || rest.starts_with("::");
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

std::optional<Level> parse_level(std::string_view text) {
  for (const auto& [name, level] : kLevelNames) {
    if (equals_ignoring_case(text, name)) return level;
  }
  return std::nullopt;
}

LogFilter LogFilter::parse(std::string_view spec, std::vector<std::string>* rejected) {
  LogFilter filter;
  std::size_t start = 0;
  // The <= lets the last piece run even when it is empty: "" yields one empty piece and "info," a
  // trailing one, and both are skipped.
  while (start <= spec.size()) {
    const std::size_t end = std::min(spec.find(',', start), spec.size());
    const std::string_view raw = spec.substr(start, end - start);
    start = end + 1;
    const std::string_view text = trim(raw);
    if (text.empty()) continue;

    Directive directive{.target = {}, .level = Level::Off};
    const std::size_t equals = text.find('=');
    std::optional<Level> level;
    if (equals == std::string_view::npos) {
      level = parse_level(text);
    } else {
      const std::string_view target = trim(text.substr(0, equals));
      // An invalid target leaves level empty, so "=debug" and "a::::b=info" are rejected whole;
      // "krondod=" and "krondod=loud" are rejected by parse_level.
      if (is_valid_target(target)) {
        directive.target = std::string(target);
        level = parse_level(trim(text.substr(equals + 1)));
      }
    }
    if (!level) {
      // The trimmed text is recorded, so " verbose " is reported as "verbose".
      if (rejected != nullptr) rejected->emplace_back(text);
      continue;
    }
    directive.level = *level;
    // A later directive for the same target replaces an earlier one.
    std::erase_if(filter.directives_,
                  [&](const Directive& d) { return d.target == directive.target; });
    filter.directives_.push_back(std::move(directive));
  }
  // Equal lengths need no order, because two different targets of one length cannot both cover the
  // same target. The bare-level directive, with its empty target, sorts last and acts as the
  // fallback.
  std::ranges::stable_sort(filter.directives_, std::ranges::greater{},
                           [](const Directive& d) { return d.target.size(); });
  return filter;
}

LogFilter LogFilter::default_filter() {
  return parse("info");
}

Level LogFilter::allowed_level(std::string_view target) const {
  for (const Directive& directive : directives_) {
    if (covers(directive.target, target)) return directive.level;
  }
  return Level::Off;
}

bool LogFilter::enabled(Level level, std::string_view target) const {
  // With Info allowed, a Debug record fails because Debug is greater than Info; an Off record
  // never passes, even under trace.
  return level != Level::Off && level <= allowed_level(target);
}

bool LogFilter::anything_enabled() const {
  return std::ranges::any_of(directives_, [](const Directive& d) { return d.level != Level::Off; });
}

}  // namespace krondo::log
