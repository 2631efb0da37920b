#pragma once

#include <string>
#include <string_view>

namespace handlebars::detail {

// Appends the output of a standalone partial with its indentation: after every line break that
// is followed by more text, and before the first text unless that starts with a line break.
// Nothing is added after a final line break.
void append_indented(std::string& out, std::string_view text, std::string_view indent);

}  // namespace handlebars::detail
