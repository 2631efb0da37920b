/*
 * Types unquoted scalar text by the YAML 1.2 core schema, trying null, then boolean, then number,
 * and falling back to a string. number_of tries a lowercase `0x` or `0o` prefix, then a signed
 * decimal integer, then general float syntax read by strtod, then the `.inf` and `.nan` names.
 * needs_quotes_to_stay_string reuses the resolver, and float_to_text writes floats in a form that
 * resolves back to a float.
 */
#include "yaml/src/scalar.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace krondo::yaml {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_octal_digit(char c) {
  return c >= '0' && c <= '7';
}
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <class Predicate>
bool all_of(std::string_view text, Predicate predicate) {
  // An empty run counts as failure, so a bare `0x` or a lone sign stays a string.
  if (text.empty()) return false;
  for (char c : text) {
    if (!predicate(c)) return false;
  }
  return true;
}

bool is_null_text(std::string_view text) {
  // Only these exact casings count, so `nULL` is a string.
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> bool_of(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

std::optional<std::uint64_t> unsigned_of(std::string_view digits, int base) {
  std::uint64_t result = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result, base);
  // from_chars must consume every digit and fails past 2^64 - 1, so overflow gives nullopt.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return result;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_syntax(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  std::size_t integer_digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++integer_digits;
  std::size_t fraction_digits = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++fraction_digits;
  }
  // At least one digit is needed before or after the period: `1.` and `.5` pass, `.` alone fails.
  if (integer_digits == 0 && fraction_digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    std::size_t exponent_digits = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++exponent_digits;
    // An exponent marker needs digits, so `1e` stays a string.
    if (exponent_digits == 0) return false;
  }
  return at == text.size();
}

double parse_float(std::string_view text) {
  // strtod reads what the syntax check above admits, including a leading plus, and gives
  // infinity or zero on overflow and underflow. The C locale is never changed by the server.
  return std::strtod(std::string(text).c_str(), nullptr);
}

std::optional<Value> special_float_of(std::string_view text) {
  std::string_view unsigned_text = text;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    unsigned_text = text.substr(1);
  }
  if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") {
    double infinity = std::numeric_limits<double>::infinity();
    return Value(negative ? -infinity : infinity);
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") {
    return Value(std::numeric_limits<double>::quiet_NaN());
  }
  return std::nullopt;
}

std::optional<Value> number_of(std::string_view text) {
  if (text.starts_with("0x")) {
    std::string_view digits = text.substr(2);
    if (!all_of(digits, is_hex_digit)) return std::nullopt;
    // Hex beyond 64 bits goes to strtod, which reads the `0x` form as a hexadecimal number.
    if (auto value = unsigned_of(digits, 16)) return Value(Integer(*value));
    return Value(parse_float(text));
  }
  if (text.starts_with("0o")) {
    std::string_view digits = text.substr(2);
    if (!all_of(digits, is_octal_digit)) return std::nullopt;
    if (auto value = unsigned_of(digits, 8)) return Value(Integer(*value));
    // Octal beyond 64 bits is not a number at all, so the text resolves to a string.
    return std::nullopt;
  }
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits = digits.substr(1);
  }
  if (all_of(digits, is_digit)) {
    auto magnitude = unsigned_of(digits, 10);
    constexpr std::uint64_t kMaxNegativeMagnitude = std::uint64_t{1} << 63;
    if (magnitude && !negative) return Value(Integer(*magnitude));
    // A negative magnitude may reach 2^63, so `-9223372036854775808` becomes INT64_MIN while
    // `-9223372036854775809` becomes a float; `-0` gives magnitude 0, which Integer::negative
    // stores as plain zero.
    if (magnitude && *magnitude <= kMaxNegativeMagnitude) {
      return Value(Integer::negative(*magnitude));
    }
    return Value(parse_float(text));  // beyond 64 bits: keep the number as a float
  }
  // Checked only after the all-digit case, so whole numbers stay integers.
  if (is_float_syntax(text)) return Value(parse_float(text));
  return special_float_of(text);
}

}  // namespace

Value resolve_plain_scalar(std::string_view text) {
  // Null is tested first, so empty text resolves to null.
  if (is_null_text(text)) return Value();
  if (auto boolean = bool_of(text)) return Value(*boolean);
  if (auto number = number_of(text)) return std::move(*number);
  return Value(text);
}

bool needs_quotes_to_stay_string(std::string_view text) {
  // True for any text that resolves to null, a boolean or a number, such as `8080`, `true`, `~` or
  // the empty string.
  return !resolve_plain_scalar(text).is_string();
}

std::string float_to_text(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // to_chars gives the shortest text that reads back, which for 1.0 is `1`; without the appended
  // `.0` it would resolve as an integer.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace krondo::yaml
