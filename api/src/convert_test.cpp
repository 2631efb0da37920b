/*
 * Tests both conversions of config items. Each YAML node kind that has no config form must fail
 * with its exact error text. Strings, nested sequences, null and empty collections must map to the
 * expected item cases. An object holding a string, an array and an unset field must survive a
 * round trip unchanged.
 */
#include "api/src/convert.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "yaml/src/parse.h"

namespace krondo::api {
namespace {

using google::protobuf::util::MessageDifferencer;

krondix_base::ConfigItem string_item(const std::string& text) {
  krondix_base::ConfigItem item;
  item.set_string(text);
  return item;
}

// Parses the text and converts it; a parse failure is recorded as a test failure by EXPECT_TRUE.
std::expected<krondix_base::ConfigItem, std::string> from_text(std::string_view text) {
  auto value = yaml::parse(text);
  EXPECT_TRUE(value.has_value());
  return config_item_from_yaml(*value);
}

// One parameterised error case. `name` becomes the test's name suffix through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
struct FailureCase {
  std::string name;
  std::string yaml;
  std::string error;
};

class ConfigFromYamlErrorTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ConfigFromYamlErrorTest, FailsWithTheExactText) {
  auto item = from_text(GetParam().yaml);
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error(), GetParam().error);
}

// The mixed cases pin down which error wins. In `[a, 1]` the leading string converts and the
// number fails. In `[true, 1]` the bool is reported because it comes first in document order.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFromYamlErrorTest,
    testing::Values(FailureCase{"PlainNumber", "8080", "Number not supported"},
                    FailureCase{"Float", "1.5", "Number not supported"},
                    FailureCase{"True", "true", "Bool not supported"},
                    FailureCase{"False", "false", "Bool not supported"},
                    FailureCase{"NumberAfterString", "[a, 1]", "Number not supported"},
                    FailureCase{"BoolBeforeNumber", "[true, 1]", "Bool not supported"},
                    FailureCase{"IntegerKey", "{1: a}", "Key is not a string"},
                    FailureCase{"NestedBadValue", "{a: {b: [x, true]}}", "Bool not supported"},
                    FailureCase{"Tagged", "!secret x", "Tagged not supported"}),
    [](const auto& info) { return info.param.name; });

// Quoting turns the digits into a YAML string, which is accepted, unlike the plain `8080` case
// above.
TEST(ConfigFromYamlTest, QuotedDigitsAreAString) {
  auto item = from_text("\"8080\"");
  ASSERT_TRUE(item.has_value());
  EXPECT_TRUE(MessageDifferencer::Equals(*item, string_item("8080")));
}

TEST(ConfigFromYamlTest, NestedSequencesBecomeNestedArrays) {
  auto item = from_text("[a, [b, c]]");
  ASSERT_TRUE(item.has_value());
  ASSERT_EQ(item->array().values_size(), 2);
  EXPECT_EQ(item->array().values(0).string(), "a");
  EXPECT_EQ(item->array().values(1).array().values(1).string(), "c");
}

TEST(ConfigFromYamlTest, NullIsAnAbsentItemAndBack) {
  auto item = from_text("~");
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->config_item_case(), krondix_base::ConfigItem::CONFIG_ITEM_NOT_SET);
  EXPECT_EQ(config_item_to_yaml(*item), yaml::Value());
}

TEST(ConfigFromYamlTest, EmptyCollectionsStayEmptyCollections) {
  auto array = from_text("[]");
  auto object = from_text("{}");
  ASSERT_TRUE(array && object);
  EXPECT_EQ(array->config_item_case(), krondix_base::ConfigItem::kArray);
  EXPECT_EQ(object->config_item_case(), krondix_base::ConfigItem::kObject);
  EXPECT_EQ(config_item_to_yaml(*array), yaml::Value(yaml::Sequence{}));
  EXPECT_EQ(config_item_to_yaml(*object), yaml::Value(yaml::Mapping{}));
}

TEST(ConfigToYamlTest, ObjectRoundTripsToAnEqualObject) {
  krondix_base::ConfigItem item;
  auto& fields = *item.mutable_object()->mutable_fields();
  fields["port"] = string_item("8080");
  *fields["list"].mutable_array()->add_values() = string_item("x");
  // Indexing creates the field with no member set. It goes out as null and must come back as an
  // unset item for the two messages to compare equal.
  fields["absent"];
  auto back = config_item_from_yaml(config_item_to_yaml(item));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(MessageDifferencer::Equals(*back, item));
}

}  // namespace
}  // namespace krondo::api
