#pragma once

// The character rule of names in the state: ASCII letters, digits, underscore and hyphen.

#include <string_view>

namespace krondo::common {

// The rule as users see it in error messages, for names that must not be empty...
inline constexpr std::string_view kNonEmptyNamePattern = "^[a-zA-Z0-9_-]+$";
// ...and for config keys, aliases and references, which may be empty.
inline constexpr std::string_view kNamePattern = "^[a-zA-Z0-9_-]*$";

// Whether every character is allowed (an empty text passes; check emptiness separately).
constexpr bool has_only_name_characters(std::string_view text) {
  for (char c : text) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

constexpr bool is_non_empty_name(std::string_view text) {
  return !text.empty() && has_only_name_characters(text);
}

}  // namespace krondo::common
