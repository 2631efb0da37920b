/*
 * Parses semantic versions strictly and decides whether a peer's protocol version is compatible
 * with `kKrondoVersion`. `parse_semantic_version` cuts off the +build suffix first, then the
 * -pre-release suffix, and splits the rest into three numbers. `valid_identifiers` and
 * `parse_number` enforce the character rules and the leading-zero rules.
 * `check_version_compatibility` compares a peer version with the parsed supported one. It logs a
 * warning only for text that fails to parse, and both rejection paths return the same error text
 * naming the supported version.
 */
#include "common/src/helpers.h"

#include <fmt/format.h>

#include <charconv>

#include "common/src/logging/log.h"
#include "common/src/std_extensions/extended_result.h"

namespace krondo::common {
namespace {

constexpr std::string_view kTarget = "common::helpers";

// These are plain ASCII range checks, so locale never affects them.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  // A hyphen counts as an identifier character, which is why "x-y-z" and "--" are accepted as
  // identifiers.
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // `all_digits` rejects signs, spaces and any other non-digit before `from_chars` runs, and the
  // empty check rejects parts such as the missing minor number in "0..1".
  if (text.empty() || !all_digits(text)) return std::nullopt;
  // A lone "0" is accepted, but "00" and "06" are rejected.
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` reports out of range for values beyond 64 bits, so "99999999999999999999" yields
  // nullopt; the end check requires the whole text to be consumed.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated non-empty identifiers; numeric ones of a pre-release have no leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  std::size_t start = 0;
  while (true) {
    // On the last identifier `end` is npos; `end - start` is then huge, but `substr` clamps it to
    // the rest of the text.
    const std::size_t end = text.find('.', start);
    const std::string_view identifier = text.substr(start, end - start);
    // An empty identifier rejects "a..b", a leading or trailing dot, and an empty suffix such as
    // the pre-release of "0.6.0-".
    if (identifier.empty()) return false;
    for (const char c : identifier) {
      if (!is_identifier_char(c)) return false;
    }
    // Only pre-release numbers lose leading zeros: "01" is rejected, while "0a" and a build
    // identifier like "007" are kept.
    if (numeric_without_leading_zero && all_digits(identifier) && identifier.size() > 1 &&
        identifier.front() == '0') {
      return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string supported_version_text() {
  const SemanticVersion supported = value_or_unreachable(parse_semantic_version(kKrondoVersion));
  // A nonzero major is shown on its own, for example "2". For major 0 the minor is added, so
  // "0.6.0-pre" shows as "0.6".
  if (supported.major != 0) return std::to_string(supported.major);
  return fmt::format("{}.{}", supported.major, supported.minor);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build suffix is cut first, so a hyphen inside it, as in "+exp-1", is never taken as the
  // start of a pre-release. The first remaining hyphen starts the pre-release, so "0.6.0-x-y-z"
  // has the pre-release "x-y-z".
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const std::size_t first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const std::size_t second_dot = text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, first_dot));
  const auto minor = parse_number(text.substr(first_dot + 1, second_dot - first_dot - 1));
  const auto patch = parse_number(text.substr(second_dot + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::expected<void, std::string> check_version_compatibility(std::string_view version) {
  // Being a function-local static, the supported version is parsed once, on the first call.
  static const SemanticVersion supported =
      value_or_unreachable(parse_semantic_version(kKrondoVersion));
  const auto parsed = parse_semantic_version(version);
  if (!parsed) {
    // Only unparseable text is logged; a well-formed but incompatible version falls through to the
    // error without a warning.
    log::warn(kTarget, "Could not parse incoming string '{}' as semantic version.", version);
  } else if (parsed->major == supported.major &&
             (supported.major != 0 || parsed->minor == supported.minor)) {
    return {};
  }
  return std::unexpected(fmt::format("Unsupported protocol version '{}'. Currently supported '{}'",
                                     version, supported_version_text()));
}

}  // namespace krondo::common
