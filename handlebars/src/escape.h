#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace handlebars {

// Turns the text of a `{{value}}` into what is written; `{{{value}}}` and `{{&value}}` bypass it.
using EscapeFunction = std::function<std::string(std::string_view)>;

// The default: escapes & < > " ' ` = as HTML entities.
std::string html_escape(std::string_view text);

// Writes values unchanged.
std::string no_escape(std::string_view text);

}  // namespace handlebars
