/*
 * Tests that to_text writes block-style YAML and that parse reads each written text back as an
 * equal value. The helper text_of records a test failure when writing fails and then returns an
 * empty string, so the comparison that follows fails too. The cases cover key order, quoting of
 * strings that would read as another type, control and whitespace characters in both values and
 * keys, refusal of characters that cannot be written, and a round trip over a mix of value kinds.
 */
#include "yaml/src/emit.h"

#include <gtest/gtest.h>

#include "yaml/src/parse.h"

namespace krondo::yaml {
namespace {

using namespace std::string_literals;

std::string text_of(const Value& value) {
  auto text = to_text(value);
  // EXPECT is used here rather than ASSERT so that the helper can still return a value. The error
  // text is printed only when writing failed.
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().to_string());
  return text ? *text : "";
}

// Keys are inserted out of alphabetical order (zeta before alpha), so the expected text shows
// insertion order rather than sorted order. Empty collections and null take their inline forms.
TEST(EmitTest, WritesBlockStyleInInsertionOrder) {
  Mapping inner;
  inner.insert_or_assign("zeta", Value("z"));
  inner.insert_or_assign("alpha", Value(Integer(1)));
  Mapping root;
  root.insert_or_assign("apiVersion", Value("v0.1"));
  root.insert_or_assign("inner", Value(inner));
  root.insert_or_assign("list", Value(Sequence{Value("a"), Value(true)}));
  root.insert_or_assign("empty", Value(Sequence{}));
  root.insert_or_assign("none", Value(Mapping{}));
  root.insert_or_assign("nothing", Value());
  EXPECT_EQ(text_of(Value(root)),
            "apiVersion: v0.1\n"
            "inner:\n"
            "  zeta: z\n"
            "  alpha: 1\n"
            "list:\n"
            "  - a\n"
            "  - true\n"
            "empty: []\n"
            "none: {}\n"
            "nothing: null\n");
}

TEST(EmitTest, QuotesStringsThatWouldReadAsAnotherType) {
  // When plain, each of these reads as an integer, boolean, null or float. The empty string is
  // included because an empty plain value reads as null. Each must be written starting with a
  // quote and parse back to the same string.
  for (const char* text : {"8080", "true", "~", "null", "", "1.5", "0x1F", ".inf", "-3"}) {
    Value value(text);
    std::string written = text_of(value);
    EXPECT_EQ(written.front(), '"') << written;
    EXPECT_EQ(parse(written).value(), value) << written;
  }
}

class EmitStringTest : public testing::TestWithParam<std::string> {};

// Strings that a plain scalar would not keep as they are.
TEST_P(EmitStringTest, ReadsBackTheSameString) {
  // The same string is used as a sequence element, as a mapping value and as a mapping key, so
  // quoting is checked in all three positions.
  const Value value(GetParam());
  Mapping mapping;
  mapping.insert_or_assign("key", value);
  mapping.insert_or_assign_key(value, Value("as a key"));
  const Value original(Sequence{value, Value(mapping)});
  const std::string text = text_of(original);
  auto reread = parse(text);
  ASSERT_TRUE(reread.has_value()) << reread.error().to_string() << "\n" << text;
  EXPECT_EQ(*reread, original) << text;
}

// The ""s literal builds a std::string, which keeps the embedded NUL byte that a plain char
// pointer would end at.
INSTANTIATE_TEST_SUITE_P(Cases, EmitStringTest,
                         testing::Values("v\r", "a\rb", "\r", "x =\x18;", "tab\t", "\ttab",
                                         "del\x7f", "nul\0byte"s, "gr\xc3\xbc\xc3\x9f\x7f", " lead",
                                         "trail ", "line\n", "\n"));

TEST(EmitTest, RefusesNonCharactersItCannotWrite) {
  // The whole write fails, even though the first element alone could be written.
  auto written = to_text(Value(Sequence{Value("ok"), Value("non-character \xef\xbf\xbf!")}));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().to_string(),
            "cannot write YAML: a string holds the non-character U+FFFE or U+FFFF");
}

TEST(EmitTest, RoundTripsEveryKind) {
  Mapping mapping;
  mapping.insert_or_assign("int", Value(Integer(-42)));
  // This is the largest uint64_t, above the signed 64-bit range, so the integer must keep its full
  // unsigned value through writing and reading.
  mapping.insert_or_assign("big", Value(Integer(std::uint64_t{18446744073709551615u})));
  mapping.insert_or_assign("float", Value(2.5));
  // A float with no fractional part must still read back equal to the original 3.0.
  mapping.insert_or_assign("whole", Value(3.0));
  // Newline, colon-space, hash and both kinds of quote appear in one string, so it cannot be
  // written plain.
  mapping.insert_or_assign("text", Value("multi\nline: with # and 'quotes\""));
  mapping.insert_or_assign("unicode", Value("gr\xc3\xbc\xc3\x9f"));
  mapping.insert_or_assign("colon", Value("a: b"));
  mapping.insert_or_assign("dash", Value("- item"));
  // The integer key 7, inserted with insert_or_assign_key, must come back as an integer key equal
  // to the original.
  mapping.insert_or_assign_key(Value(Integer(7)), Value("integer key"));
  mapping.insert_or_assign("tagged", Value(Tagged("!secret", Value("s"))));
  mapping.insert_or_assign("nested", Value(Sequence{Value(Sequence{}), Value(Mapping{})}));
  Value original(mapping);
  std::string written = text_of(original);
  auto reread = parse(written);
  ASSERT_TRUE(reread.has_value()) << reread.error().to_string() << "\n" << written;
  EXPECT_EQ(*reread, original) << written;
}

}  // namespace
}  // namespace krondo::yaml
