#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace krondo::common {

// The byte offset of the first byte that does not belong to well-formed UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF are not well-formed), or nothing if all is valid.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) {
  return !find_invalid_utf8(text).has_value();
}

}  // namespace krondo::common
