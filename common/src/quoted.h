#pragma once

// Debug forms of texts inside messages: a text as a double-quoted literal with escapes, and a
// list of texts as ["a", "b"].

#include <span>
#include <string>
#include <string_view>

namespace krondo::common {

// Double-quoted, with backslash escapes for quotes, backslashes and control characters
// (\n, \r, \t, \0, and \u{..} for the others). Other characters are kept as they are.
std::string quoted(std::string_view text);

// Every text quoted, separated by a comma and a blank, in square brackets.
std::string quoted_list(std::span<const std::string> texts);

}  // namespace krondo::common
