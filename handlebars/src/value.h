#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace handlebars {

// Truthiness: null, false, 0, NaN, the empty string, the empty list and the empty object are
// falsy; everything else is truthy. With `include_zero`, 0 is truthy.
bool is_truthy(const nlohmann::json& value, bool include_zero = false);

// The list index that a path segment or a lookup key of decimal digits names (`list.0`,
// `list.[0]`, `lookup list "0"`); nothing for any other text.
std::optional<std::size_t> array_index(std::string_view text);

// The value of a number, or of a string that is a decimal number ("8080", "-1.5", "2e3"), so
// that comparisons treat config values, which are strings, as numbers; nothing otherwise.
std::optional<double> numeric_value(const nlohmann::json& value);

// Appends the text a value renders as, the way JavaScript converts values to strings: null as
// nothing, numbers in their shortest form (integers without ".0"), lists as their elements joined
// by commas, objects as "[object Object]".
void append_text(std::string& out, const nlohmann::json& value);
std::string to_text(const nlohmann::json& value);

// The JavaScript text of a number: `1` for 1.0, `0.1`, `1e+21`, `1.5e-7`, `NaN`, `Infinity`.
std::string format_number(double number);

}  // namespace handlebars
