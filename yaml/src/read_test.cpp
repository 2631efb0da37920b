/*
 * Tests the record reader by decoding a small Sample struct from parsed YAML text and checking
 * both the decoded fields and the exact error text, position suffix included. read_sample chains
 * one required and three optional field reads on a RecordReader and then calls finish, whose error
 * replaces the sample. error_of runs parse and then read_sample and turns the outcome into a
 * single string, so each parameterised case compares one expected message.
 */
#include "yaml/src/read.h"

#include <gtest/gtest.h>

#include <map>

#include "yaml/src/parse.h"

namespace krondo::yaml {
namespace {

enum class Policy { Never, OnFailure, Always };
// Pairs each YAML spelling with its enumerator for read_enum; the UnknownVariant cases expect the
// names in this same order.
constexpr std::array<EnumName<Policy>, 3> kPolicyNames{
    {{"NEVER", Policy::Never}, {"ON_FAILURE", Policy::OnFailure}, {"ALWAYS", Policy::Always}}};

struct Sample {
  std::string name;
  Policy policy = Policy::Never;
  std::vector<std::string> items;
  std::map<std::string, std::uint32_t> counts;
};

Result<Sample> read_sample(const Value& value) {
  Sample sample;
  RecordReader record(value, "struct Sample");
  record.required("name", sample.name, read_string)
      .optional("policy", sample.policy,
                [](const Value& v) { return read_enum(v, "Policy", kPolicyNames); })
      .optional("items", sample.items, [](const Value& v) { return read_sequence(v, read_string); })
      .optional("counts", sample.counts, [](const Value& v) {
        // Keys must be strings and values go through read_u32, so `{c: -1}` and `{1: 2}` each
        // fail.
        return read_string_map<std::map<std::string, std::uint32_t>>(v, read_u32);
      });
  // No result is checked between the chained calls; finish reports the failure, and the partly
  // filled sample is then dropped.
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  return sample;
}

std::string error_of(std::string_view text) {
  auto value = parse(text);
  // The prefix tells a parse failure apart from a reader failure, so no case can pass by failing
  // at the wrong stage.
  if (!value) return "parse error: " + value.error().to_string();
  auto sample = read_sample(*value);
  return sample ? "no error" : sample.error().to_string();
}

TEST(RecordReaderTest, ReadsFieldsWithDefaultsAndIgnoresUnknownKeys) {
  // The `unknown` key is neither read nor reported, and `policy` is absent, so its member default
  // stays.
  auto value = parse("name: a\nunknown: [1, 2]\nitems: [x, y]\ncounts: {c: 3}\n");
  auto sample = read_sample(*value);
  ASSERT_TRUE(sample.has_value()) << sample.error().to_string();
  EXPECT_EQ(sample->name, "a");
  EXPECT_EQ(sample->policy, Policy::Never);
  EXPECT_EQ(sample->items, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(sample->counts, (std::map<std::string, std::uint32_t>{{"c", 3}}));
}

TEST(RecordReaderTest, NullCollectionsReadAsEmpty) {
  // An empty value after `items:` and `~` both resolve to null, and the test expects null
  // collections to read as empty rather than as a type error.
  auto sample = read_sample(*parse("name: a\nitems:\ncounts: ~\n"));
  ASSERT_TRUE(sample.has_value());
  EXPECT_TRUE(sample->items.empty());
  EXPECT_TRUE(sample->counts.empty());
}

struct ErrorCase {
  std::string name;
  std::string text;
  std::string error;
};

class RecordReaderErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(RecordReaderErrorTest, ReportsTheReaderMessage) {
  EXPECT_EQ(error_of(GetParam().text), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReaderErrorTest,
    testing::Values(
        ErrorCase{"MissingField", "policy: NEVER\n", "missing field `name` at line 1 column 1"},
        ErrorCase{"MissingFieldInNested", "outer:\n  policy: NEVER\n",
                  "missing field `name` at line 1 column 1"},
        ErrorCase{"UnknownVariant", "name: a\npolicy: SOMETIMES\n",
                  "unknown variant `SOMETIMES`, expected one of `NEVER`, `ON_FAILURE`, `ALWAYS` "
                  "at line 2 column 9"},
        ErrorCase{"EnumFromNumber", "name: a\npolicy: 1\n",
                  "invalid type: integer `1`, expected enum Policy at line 2 column 9"},
        ErrorCase{"IntegerForString", "name: 8080\n",
                  "invalid type: integer `8080`, expected a string at line 1 column 7"},
        ErrorCase{"BoolForString", "name: true\n",
                  "invalid type: boolean `true`, expected a string at line 1 column 7"},
        ErrorCase{"NullForString", "name: ~\n",
                  "invalid type: null, expected a string at line 1 column 7"},
        ErrorCase{"NotAMapping", "[a]\n",
                  "invalid type: sequence, expected struct Sample at line 1 column 1"},
        ErrorCase{"StringForSequence", "name: a\nitems: x\n",
                  "invalid type: string \"x\", expected a sequence at line 2 column 8"},
        ErrorCase{"WrongElement", "name: a\nitems: [x, 1.5]\n",
                  "invalid type: floating point `1.5`, expected a string at line 2 column 12"},
        ErrorCase{"NegativeForUnsigned", "name: a\ncounts: {c: -1}\n",
                  "invalid value: integer `-1`, expected u32 at line 2 column 13"},
        ErrorCase{"TooLargeForU32", "name: a\ncounts: {c: 4294967296}\n",
                  "invalid value: integer `4294967296`, expected u32 at line 2 column 13"},
        ErrorCase{"NonStringMapKey", "name: a\ncounts: {1: 2}\n",
                  "invalid type: integer `1`, expected a string at line 2 column 10"},
        // An error of a present field wins over a missing one.
        ErrorCase{"PresentErrorFirst", "policy: BAD\n",
                  "unknown variant `BAD`, expected one of `NEVER`, `ON_FAILURE`, `ALWAYS` at line "
                  "1 column 9"}),
    [](const auto& info) { return info.param.name; });

TEST(UnknownVariantTest, ListsOneOrTwoNamesInPlainWords) {
  // One name is written alone and two are joined by `or`, unlike the `one of` list used for three
  // names above.
  std::array<std::string_view, 1> one{"StateRule"};
  std::array<std::string_view, 2> two{"A", "B"};
  EXPECT_EQ(unknown_variant("X", one, {}).to_string(), "unknown variant `X`, expected `StateRule`");
  EXPECT_EQ(unknown_variant("X", two, {}).to_string(), "unknown variant `X`, expected `A` or `B`");
}

TEST(ErrorTest, AppendsThePositionOnlyWhenKnown) {
  EXPECT_EQ((Error{"text", {}}).to_string(), "text");
  EXPECT_EQ((Error{"text", {2, 5}}).to_string(), "text at line 2 column 5");
}

}  // namespace
}  // namespace krondo::yaml
