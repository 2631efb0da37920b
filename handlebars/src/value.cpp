/*
 * Converts JSON values the way templates use them: truthiness for conditions, list indexes from
 * path segments, numbers from numeric strings, and the JavaScript-style text a value renders as.
 * append_text recurses through lists and sends floating-point numbers to format_number, which
 * rebuilds JavaScript's number-to-string layout from the shortest round-trip digits. The functions
 * keep no state and only read what they are given.
 */
#include "handlebars/src/value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace handlebars {

// NaN is false whether or not include_zero is set, while include_zero makes both 0 and -0.0 true;
// discarded is treated like null.
bool is_truthy(const nlohmann::json& value, bool include_zero) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return false;
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return include_zero || value.get<std::int64_t>() != 0;
    case nlohmann::json::value_t::number_unsigned:
      return include_zero || value.get<std::uint64_t>() != 0;
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      return !std::isnan(number) && (include_zero || number != 0);
    }
    case nlohmann::json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::binary: return !value.empty();
  }
  // Reached only for a type outside the enumerators, since every case returns.
  return false;
}

std::optional<std::size_t> array_index(std::string_view text) {
  // 18 digits cannot overflow; no list is that long anyway.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t index = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

std::optional<double> numeric_value(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // A digit or a point must lead (after the sign): no blanks, "+", "inf", "nan" or hex.
  const std::size_t lead = text.starts_with('-') ? 1 : 0;
  // A lone "-" or an empty string fails here because lead reaches the end. The first-character
  // test keeps from_chars from accepting "inf" or "nan"; ".5" and "-.5" pass it.
  if (lead >= text.size() ||
      !(std::isdigit(static_cast<unsigned char>(text[lead])) || text[lead] == '.')) {
    return std::nullopt;
  }
  double number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  // The whole string must be consumed, so "12px" gives nothing, and a value out of range, such as
  // "1e400", sets error and also gives nothing.
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

std::string format_number(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-Infinity" : "Infinity";
  if (number == 0) return "0";  // also -0, as in JavaScript

  // The shortest digits that read back as the same number, as d.ddde±x.
  char buffer[64];
  // Example: 1234.5 prints as 1.2345e+03, giving digits 12345, exponent 3, point 4 and count 5.
  // The sign is added back separately, which is why the absolute value is used.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::abs(number),
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer, result.ptr - buffer);
  const std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // drop the decimal point
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
  int exponent10 = 0;
  // from_chars takes a minus sign but not a plus sign, which is why the `+` was removed; "-06"
  // reads as -6.
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent10);
  // The number is 0.digits × 10^point.
  const int point = exponent10 + 1;
  const int count = static_cast<int>(digits.size());

  // Appended piecewise: `"." + std::string(...)` trips GCC 12's -Wrestrict at -O3.
  std::string text = number < 0 ? "-" : "";
  // Whole numbers with at most 21 digits are printed plainly, padded with zeros: 100 has digits 1,
  // point 3 and count 1, giving 1 then two zeros.
  if (count <= point && point <= 21) {
    text += digits;
    text.append(point - count, '0');
  } else if (0 < point && point <= 21) {
    text.append(digits, 0, point);
    text += '.';
    text.append(digits, point);
  } else if (-6 < point && point <= 0) {
    text += "0.";
    text.append(-point, '0');
    text += digits;
  } else {
    // Everything else uses an exponent: 1e21 has point 22 and gives 1e+21, and 1.5e-7 has point -6
    // and gives 1.5e-7.
    const int exponent = point - 1;
    text += digits.front();
    if (count > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += exponent < 0 ? "e-" : "e+";
    text += std::to_string(std::abs(exponent));
  }
  return text;
}

// Integers go through to_string, so they never get ".0" or an exponent; a float holding 3.0 still
// prints 3 through format_number. Nested lists flatten, and null elements leave empty slots, so
// [null,[1,2]] gives ",1,2".
void append_text(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: out += value.get_ref<const std::string&>(); return;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float: out += format_number(value.get<double>()); return;
    case nlohmann::json::value_t::array: {
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_text(out, element);
      }
      return;
    }
    case nlohmann::json::value_t::object: out += "[object Object]"; return;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: return;
  }
}

std::string to_text(const nlohmann::json& value) {
  std::string text;
  append_text(text, value);
  return text;
}

}  // namespace handlebars
