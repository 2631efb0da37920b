/*
 * Tests the value helpers against JavaScript-like rules: which JSON values are truthy, how doubles
 * and JSON values print as text, which numbers and strings give a numeric value, and which strings
 * are array indexes. Each table case streams its input into the failure message, so a failing case
 * names itself.
 */
#include "handlebars/src/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace handlebars {
namespace {

// Null, false, zero, the empty string and the empty array are falsy, and so is the empty object.
// The string "0", a space and the array [0] are truthy.
TEST(ValueTest, EmptyValuesAndZeroAreFalsy) {
  const std::pair<const char*, bool> cases[] = {
      {"null", false}, {"false", false}, {"0", false},  {"0.0", false}, {"\"\"", false},
      {"[]", false},   {"true", true},   {"1", true},   {"-1", true},   {"0.5", true},
      {"\"0\"", true}, {"\" \"", true},  {"[0]", true}, {"{}", false},  {"{\"a\": 0}", true},
  };
  for (const auto& [json, truthy] : cases) {
    EXPECT_EQ(is_truthy(nlohmann::json::parse(json)), truthy) << json;
  }
  // With the second argument true, zero counts as truthy, while NaN and null stay falsy.
  EXPECT_TRUE(is_truthy(0, true));
  EXPECT_FALSE(is_truthy(std::nan(""), true));
  EXPECT_FALSE(is_truthy(nlohmann::json(), true));
}

// Plain notation holds from 1e-6 up to below 1e21. Outside that range the exponent form appears,
// with an explicit plus sign for large values. Negative zero prints as 0.
TEST(ValueTest, NumbersFormatLikeJavaScript) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-42.0, "-42"},
      {1.21, "1.21"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {1e-7, "1e-7"},
      {-2.5e-8, "-2.5e-8"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(format_number(number), text);
}

// Arrays join their elements with commas, a null element becomes empty, nested arrays flatten,
// objects print as "[object Object]", and a 64-bit unsigned integer keeps every digit.
TEST(ValueTest, ValuesConvertToTextLikeJavaScript) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"text\"", "text"},
      {"null", ""},
      {"true", "true"},
      {"false", "false"},
      {"12", "12"},
      {"-12", "-12"},
      {"18446744073709551615", "18446744073709551615"},
      {"2.50", "2.5"},
      {"[1, \"a\", null, [2, 3], true]", "1,a,,2,3,true"},
      {"[]", ""},
      {"{\"a\": 1}", "[object Object]"},
  };
  for (const auto& [json, text] : cases) {
    EXPECT_EQ(to_text(nlohmann::json::parse(json)), text) << json;
  }
}

// A string counts only when it is a complete decimal number: leading zeros, a leading dot and an
// exponent pass, while a plus sign, surrounding spaces, hex, inf and nan give no value.
TEST(ValueTest, NumericValuesOfNumbersAndDecimalStrings) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"8080", 8080},
      {"\"8080\"", 8080},
      {"\"-1.5\"", -1.5},
      {"\"2e3\"", 2000},
      {"\".5\"", 0.5},
      {"\"007\"", 7},
      {"\"\"", std::nullopt},
      {"\"-\"", std::nullopt},
      {"\"+1\"", std::nullopt},
      {"\" 1\"", std::nullopt},
      {"\"1 \"", std::nullopt},
      {"\"1e\"", std::nullopt},
      {"\"inf\"", std::nullopt},
      {"\"nan\"", std::nullopt},
      {"\"0x10\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& [json, number] : cases) {
    EXPECT_EQ(numeric_value(nlohmann::json::parse(json)), number) << json;
  }
}

// Leading zeros are allowed; eighteen nines pass while nineteen are rejected.
TEST(ValueTest, ArrayIndexesAreDecimalDigitsOnly) {
  EXPECT_EQ(array_index("0"), 0u);
  EXPECT_EQ(array_index("042"), 42u);
  EXPECT_EQ(array_index("999999999999999999"), 999999999999999999u);
  for (const char* text : {"", "-1", "1.0", "x", " 1", "9999999999999999999"}) {
    EXPECT_EQ(array_index(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace handlebars
