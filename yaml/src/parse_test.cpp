/*
 * Tests parse on scalar typing by quoting, mapping order, one-based positions, empty input,
 * aliases, tags, exact error texts with positions, and the nesting and alias-expansion limits.
 * parsed records a test failure on error and returns null. error_of returns the formatted error,
 * or the literal "no error", so an input that is wrongly accepted shows up as a mismatch against
 * the expected text.
 */
#include "yaml/src/parse.h"

#include <gtest/gtest.h>

#include <string>

namespace krondo::yaml {
namespace {

Value parsed(std::string_view text) {
  auto result = parse(text);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().to_string());
  return result ? std::move(*result) : Value();
}

std::string error_of(std::string_view text) {
  auto result = parse(text);
  if (result) return "no error";
  return result.error().to_string();
}

// Quoting decides the type: 8080 in double quotes and 'true' in single quotes stay strings. An
// empty value after the colon reads as null, like ~, and 0x1F reads as the integer 31.
TEST(ParseTest, TypesPlainScalarsAndKeepsQuotedOnesAsStrings) {
  Value root = parsed(
      "port: 8080\n"
      "quoted: \"8080\"\n"
      "single: 'true'\n"
      "flag: true\n"
      "nothing: ~\n"
      "empty:\n"
      "ratio: 1.5\n"
      "hex: 0x1F\n"
      "name: nginx\n");
  const Mapping& mapping = *root.as_mapping();
  EXPECT_EQ(*mapping.find("port"), Value(Integer(8080)));
  EXPECT_EQ(*mapping.find("quoted"), Value("8080"));
  EXPECT_EQ(*mapping.find("single"), Value("true"));
  EXPECT_EQ(*mapping.find("flag"), Value(true));
  EXPECT_EQ(*mapping.find("nothing"), Value());
  EXPECT_EQ(*mapping.find("empty"), Value());
  EXPECT_EQ(*mapping.find("ratio"), Value(1.5));
  EXPECT_EQ(*mapping.find("hex"), Value(Integer(31)));
  EXPECT_EQ(*mapping.find("name"), Value("nginx"));
}

TEST(ParseTest, KeepsMappingOrderAndNestedShapes) {
  Value root = parsed("b: [1, two]\na: {x: y}\nc:\n  - - nested\n");
  std::vector<std::string> keys;
  for (const MappingEntry& entry : *root.as_mapping()) keys.push_back(*entry.key().as_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(*root.as_mapping()->find("b"), Value(Sequence{Value(Integer(1)), Value("two")}));
  Mapping inner;
  inner.insert_or_assign("x", Value("y"));
  EXPECT_EQ(*root.as_mapping()->find("a"), Value(inner));
  EXPECT_EQ(*root.as_mapping()->find("c"), Value(Sequence{Value(Sequence{Value("nested")})}));
}

// Positions are one-based. In "  inner: value", the key inner starts at column 3 after two spaces.
// The scalar value starts at column 10, because "inner: " takes columns 3 through 9. The mapping
// under second takes the mark of its first key.
TEST(ParseTest, NodesCarryOneBasedPositions) {
  Value root = parsed("first: 1\nsecond:\n  inner: value\n");
  EXPECT_EQ(root.mark(), (Mark{1, 1}));
  const Value& second = *root.as_mapping()->find("second");
  EXPECT_EQ(second.mark(), (Mark{3, 3}));
  EXPECT_EQ(second.as_mapping()->find("inner")->mark(), (Mark{3, 10}));
}

// Both empty text and text with only a comment give null.
TEST(ParseTest, EmptyTextIsNull) {
  EXPECT_EQ(parsed(""), Value());
  EXPECT_EQ(parsed("# only a comment\n"), Value());
}

TEST(ParseTest, AliasesCopyTheirAnchor) {
  Value root = parsed("a: &shared {x: 1}\nb: *shared\n");
  EXPECT_EQ(*root.as_mapping()->find("a"), *root.as_mapping()->find("b"));
}

// !!str keeps 8080 as a string, and !!int resolves to an Integer. Custom tags wrap their value,
// whether it is a scalar or a collection.
TEST(ParseTest, CustomTagsAreKeptAndCoreTagsResolve) {
  Value root = parsed("a: !secret text\nb: !!str 8080\nc: !!int 7\nd: !custom [1]\n");
  const Mapping& mapping = *root.as_mapping();
  ASSERT_NE(mapping.find("a")->as_tagged(), nullptr);
  EXPECT_EQ(mapping.find("a")->as_tagged()->tag(), "!secret");
  EXPECT_EQ(mapping.find("a")->as_tagged()->value(), Value("text"));
  EXPECT_EQ(*mapping.find("b"), Value("8080"));
  EXPECT_EQ(*mapping.find("c"), Value(Integer(7)));
  ASSERT_NE(mapping.find("d")->as_tagged(), nullptr);
  EXPECT_EQ(mapping.find("d")->as_tagged()->value(), Value(Sequence{Value(Integer(1))}));
}

struct BadCase {
  std::string name;
  std::string text;
  std::string error;
};

class ParseErrorTest : public testing::TestWithParam<BadCase> {};

TEST_P(ParseErrorTest, GivesOneClearErrorWithItsPosition) {
  EXPECT_EQ(error_of(GetParam().text), GetParam().error);
}

// Builds depth opening brackets followed by the same number of closing ones. For example,
// nested(2) is "[[]]", two nested sequences.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseErrorTest,
    testing::Values(
        BadCase{"DuplicateKey", "a: 1\nb: 2\na: 3\n", "duplicate field `a` at line 3 column 1"},
        BadCase{"DuplicateNestedKey", "w:\n  x: 1\n  x: 2\n",
                "duplicate field `x` at line 3 column 3"},
        BadCase{"DuplicateIntegerKey", "1: a\n1: b\n", "duplicate field `1` at line 2 column 1"},
        BadCase{"SyntaxError", "a: [1, 2\n", "end of sequence flow not found at line 2 column 1"},
        BadCase{"BadIndentation", "a:\n  b: 1\n c: 2\n", "end of map not found at line 3 column 2"},
        BadCase{"TwoDocuments", "a: 1\n---\nb: 2\n",
                "deserializing from YAML containing more than one document is not supported"},
        BadCase{"InvalidUtf8", "a: ok\nb: \xff\n",
                "invalid UTF-8 in the YAML text at line 2 column 4"},
        BadCase{"Surrogate", "a: \xed\xa0\x80\n",
                "invalid UTF-8 in the YAML text at line 1 column 4"},
        BadCase{"NulByte", std::string("a: x\0y\n", 7),
                "control character in the YAML text (write it as an escape in double quotes) at "
                "line 1 column 5"},
        BadCase{"Escape", "a: ok\nb: \x1b[0m\n",
                "control character in the YAML text (write it as an escape in double quotes) at "
                "line 2 column 4"},
        BadCase{"Delete", "a: \x7f\n",
                "control character in the YAML text (write it as an escape in double quotes) at "
                "line 1 column 4"},
        BadCase{"NonCharacter", "a: \xef\xbf\xbe\n",
                "control character in the YAML text (write it as an escape in double quotes) at "
                "line 1 column 4"},
        BadCase{"TooDeep", nested(kMaxNestingDepth + 1),
                "recursion limit exceeded at line 1 column 129"},
        BadCase{"TooDeepForTheLibrary", nested(100000),
                "recursion limit exceeded at line 1 column 129"},
        BadCase{"AliasBomb",
                "a: &a [x, x, x, x, x, x, x, x, x, x]\n"
                "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
                "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
                "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
                "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n"
                "f: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n",
                "repetition limit exceeded at line 6 column 36"}),
    [](const auto& info) { return info.param.name; });

// Escapes \0 and \e inside double quotes are accepted and decoded. CR LF line ends and a literal
// tab are printable, so they pass the character check.
TEST(ParseTest, AcceptsPrintableWhitespaceAndEscapedControlCharacters) {
  Value root = parsed("a: \"nul\\0 esc\\e\"\r\nb: tab\there\n");
  EXPECT_EQ(*root.as_mapping()->find("a"), Value(std::string("nul\0 esc\x1b", 9)));
  EXPECT_EQ(*root.as_mapping()->find("b"), Value("tab\there"));
}

// Exactly 128 levels is accepted, which makes this the boundary case for TooDeep.
TEST(ParseTest, AcceptsTheMaximumDepth) {
  EXPECT_TRUE(parse(nested(kMaxNestingDepth)).has_value());
}

// An alias copies its anchor's tree below the collections open where it stands, so a chain of
// anchors would nest without bound while every text level stays shallow.
std::string alias_chain(std::size_t levels_per_anchor, std::size_t anchors) {
  // a0 holds levels_per_anchor nested empty sequences. Each later anchor wraps an alias of the
  // previous anchor in the same number of brackets.
  std::string text = "a0: &a0 " + nested(levels_per_anchor) + "\n";
  for (std::size_t i = 1; i < anchors; ++i) {
    const std::string name = "a" + std::to_string(i);
    text += name + ": &" + name + " " + std::string(levels_per_anchor, '[') + "*a" +
            std::to_string(i - 1) + std::string(levels_per_anchor, ']') + "\n";
  }
  return text;
}

TEST(ParseTest, RefusesAliasesThatNestBeyondTheMaximumDepth) {
  // Below the top-level mapping, two anchors of 63 levels nest 127 deep, of 64 levels 129.
  EXPECT_TRUE(parse(alias_chain(63, 2)).has_value());
  // The top-level mapping plus 64 brackets make 65 open collections when *a0 appears, and copying
  // a0 adds its depth of 64, giving 129 > 128. With 63 levels this is 64 + 63 = 127. The column is
  // 73 because "a1: &a1 " takes 8 columns and the 64 brackets take the next 64.
  EXPECT_EQ(error_of(alias_chain(64, 2)), "recursion limit exceeded at line 2 column 73");
  // The first alias already fails: 101 open collections plus a depth of 100 gives 201, at column 8
  // + 100 + 1 = 109.
  EXPECT_EQ(error_of(alias_chain(100, 200)), "recursion limit exceeded at line 2 column 109");
}

}  // namespace
}  // namespace krondo::yaml
