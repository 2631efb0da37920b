/*
 * Checks resolve_plain_scalar against a table of plain texts and the values they should become,
 * and that float_to_text output resolves back to the same float. NaN gets its own test because it
 * never compares equal to itself.
 */
#include "yaml/src/scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace krondo::yaml {
namespace {

struct PlainCase {
  std::string text;
  Value expected;
};

class PlainScalarTest : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainScalarTest, ResolvesByTheCoreSchema) {
  EXPECT_EQ(resolve_plain_scalar(GetParam().text), GetParam().expected) << GetParam().text;
}

// `yes` and `on` stay strings under the core schema; 18446744073709551616 is 2^64, one past the
// unsigned range, so it becomes a float, while `-9223372036854775808` still fits as an integer.
INSTANTIATE_TEST_SUITE_P(
    CoreSchema, PlainScalarTest,
    testing::Values(PlainCase{"", Value()}, PlainCase{"~", Value()}, PlainCase{"null", Value()},
                    PlainCase{"NULL", Value()}, PlainCase{"nULL", Value("nULL")},
                    PlainCase{"true", Value(true)}, PlainCase{"False", Value(false)},
                    PlainCase{"yes", Value("yes")}, PlainCase{"on", Value("on")},
                    PlainCase{"8080", Value(Integer(8080))}, PlainCase{"-3", Value(Integer(-3))},
                    PlainCase{"+7", Value(Integer(7))}, PlainCase{"0x1F", Value(Integer(31))},
                    PlainCase{"0o17", Value(Integer(15))}, PlainCase{"0x", Value("0x")},
                    PlainCase{"0o9", Value("0o9")},
                    PlainCase{"18446744073709551615",
                              Value(Integer(std::uint64_t{18446744073709551615u}))},
                    PlainCase{"-9223372036854775808", Value(Integer(INT64_MIN))},
                    PlainCase{"18446744073709551616", Value(18446744073709551616.0)},
                    PlainCase{"1.5", Value(1.5)}, PlainCase{"-.5", Value(-0.5)},
                    PlainCase{"1.", Value(1.0)}, PlainCase{"1e3", Value(1000.0)},
                    PlainCase{"2E-1", Value(0.2)}, PlainCase{"1e", Value("1e")},
                    PlainCase{".", Value(".")},
                    PlainCase{".inf", Value(std::numeric_limits<double>::infinity())},
                    PlainCase{"-.Inf", Value(-std::numeric_limits<double>::infinity())},
                    PlainCase{"1.2.3", Value("1.2.3")}, PlainCase{"v0.1", Value("v0.1")},
                    PlainCase{"nginx", Value("nginx")}));

TEST(PlainScalarTest, NanIsAFloat) {
  const Value resolved = resolve_plain_scalar(".nan");
  // as_float returns nullptr for any other kind, so this assertion also checks the kind.
  const double* value = resolved.as_float();
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(std::isnan(*value));
}

TEST(FloatTextTest, AlwaysReadsBackAsTheSameFloat) {
  // The values cover a short fraction, a tiny negative exponent, a large exponent written with
  // `e+`, and a whole number that needs the `.0` suffix.
  for (double value : {1.0, 0.1, -2.5e-300, 1e100, 123456789.0}) {
    std::string text = float_to_text(value);
    EXPECT_EQ(resolve_plain_scalar(text), Value(value)) << text;
  }
  EXPECT_EQ(float_to_text(1.0), "1.0");
  EXPECT_EQ(float_to_text(-std::numeric_limits<double>::infinity()), "-.inf");
}

}  // namespace
}  // namespace krondo::yaml
