/*
 * Tests Mapping, Value equality, Integer ranges and Tagged copying. The parameterised Mapping
 * tests run at 3 and 40 entries, so each behaviour is checked both with the linear scan and with
 * the hash index built above 8 entries.
 */
#include "yaml/src/value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krondo::yaml {
namespace {

std::vector<std::string> keys_of(const Mapping& mapping) {
  std::vector<std::string> keys;
  // Dereferences as_string unchecked, which holds only because every key filled here is a string.
  for (const MappingEntry& entry : mapping) keys.push_back(*entry.key().as_string());
  return keys;
}

// Sizes below and above the point where the mapping starts hashing its keys.
class MappingTest : public testing::TestWithParam<int> {
 protected:
  Mapping filled() const {
    Mapping mapping;
    for (int i = 0; i < GetParam(); ++i) {
      mapping.insert_or_assign("k" + std::to_string(i), Value(Integer(i)));
    }
    return mapping;
  }
};

TEST_P(MappingTest, KeepsInsertionOrderAndFindsEveryKey) {
  Mapping mapping = filled();
  ASSERT_EQ(mapping.size(), static_cast<std::size_t>(GetParam()));
  for (int i = 0; i < GetParam(); ++i) {
    const Value* value = mapping.find("k" + std::to_string(i));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, Value(Integer(i)));
  }
  EXPECT_EQ(mapping.find("absent"), nullptr);
  EXPECT_EQ(keys_of(mapping).front(), "k0");
  EXPECT_EQ(keys_of(mapping).back(), "k" + std::to_string(GetParam() - 1));
}

TEST_P(MappingTest, ReplacingAValueKeepsTheKeysPosition) {
  Mapping mapping = filled();
  std::vector<std::string> before = keys_of(mapping);
  // k1 exists at both sizes, so this replaces a value instead of appending.
  mapping.insert_or_assign("k1", Value("new"));
  EXPECT_EQ(keys_of(mapping), before);
  EXPECT_EQ(*mapping.find("k1"), Value("new"));
}

TEST_P(MappingTest, EraseKeepsTheOrderOfTheOthersAndLookupStillWorks) {
  Mapping mapping = filled();
  std::vector<std::string> expected = keys_of(mapping);
  expected.erase(expected.begin() + 1);
  // The second call checks that k1 also left the index at size 40.
  EXPECT_TRUE(mapping.erase("k1"));
  EXPECT_FALSE(mapping.erase("k1"));
  EXPECT_EQ(keys_of(mapping), expected);
  // Each remaining key is looked up to catch a stale position left in the index after the shift.
  for (const std::string& key : expected) EXPECT_NE(mapping.find(key), nullptr) << key;
  mapping.insert_or_assign("k1", Value("back"));
  // A re-added key goes to the end, not back to its old slot.
  EXPECT_EQ(keys_of(mapping).back(), "k1");
}

TEST_P(MappingTest, CopiesAreIndependent) {
  Mapping original = filled();
  // At 40 entries the copy gets its own index, so inserting into it must leave the original's
  // lookups unchanged.
  Mapping copy = original;
  copy.insert_or_assign("k0", Value("changed"));
  copy.insert_or_assign("extra", Value());
  EXPECT_EQ(*original.find("k0"), Value(Integer(0)));
  EXPECT_EQ(original.find("extra"), nullptr);
  EXPECT_NE(copy.find("extra"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MappingTest, testing::Values(3, 40));

TEST(MappingTest, TryInsertRefusesAnExistingKey) {
  Mapping mapping;
  EXPECT_TRUE(mapping.try_insert(Value("a"), Value(Integer(1))).inserted);
  auto second = mapping.try_insert(Value("a"), Value(Integer(2)));
  EXPECT_FALSE(second.inserted);
  EXPECT_EQ(*second.value, Value(Integer(1)));
}

TEST(MappingTest, NonStringKeysAreDistinctFromTheirText) {
  Mapping mapping;
  // Integer 1 and the string "1" are different variant alternatives, so they make two entries.
  mapping.insert_or_assign_key(Value(Integer(1)), Value("int"));
  mapping.insert_or_assign("1", Value("string"));
  EXPECT_EQ(mapping.size(), 2u);
  EXPECT_EQ(*mapping.find_key(Value(Integer(1))), Value("int"));
  EXPECT_EQ(*mapping.find("1"), Value("string"));
  // A non-string key takes the linear path, and only the integer entry is removed.
  EXPECT_TRUE(mapping.erase_key(Value(Integer(1))));
  EXPECT_EQ(mapping.size(), 1u);
}

TEST(ValueTest, EqualityIgnoresMappingOrderAndPositions) {
  Mapping first;
  first.insert_or_assign("a", Value(Integer(1)));
  first.insert_or_assign("b", Value(Sequence{Value("x"), Value(true)}));
  Mapping second;
  second.insert_or_assign("b", Value(Sequence{Value("x"), Value(true)}));
  // The mark {3, 4} and the reversed insertion order are both ignored by equality.
  second.insert_or_assign("a", Value(Value(Integer(1)).set_mark({3, 4})));
  EXPECT_EQ(Value(first), Value(second));
  second.insert_or_assign("a", Value(Integer(2)));
  EXPECT_NE(Value(first), Value(second));
  // Values of different kinds never compare equal, even with the same text.
  EXPECT_NE(Value("1"), Value(Integer(1)));
}

TEST(IntegerTest, CoversBothSixtyFourBitRanges) {
  EXPECT_EQ(Integer(std::uint64_t{18446744073709551615u}).to_u64(), 18446744073709551615u);
  EXPECT_EQ(Integer(std::uint64_t{18446744073709551615u}).to_i64(), std::nullopt);
  EXPECT_EQ(Integer(INT64_MIN).to_i64(), INT64_MIN);
  EXPECT_EQ(Integer(INT64_MIN).to_string(), "-9223372036854775808");
  EXPECT_EQ(Integer(-1).to_u64(), std::nullopt);
  // These pairs compare equal only because negative() never stores a negative zero.
  EXPECT_EQ(Integer(-1), Integer::negative(1));
  EXPECT_EQ(Integer(0), Integer::negative(0));
}

TEST(TaggedTest, CopiesDeeply) {
  Tagged original("!secret", Value("x"));
  Tagged copy = original;
  *copy.value().as_string() = "y";
  // The write through the copy above must not reach the original's boxed value.
  EXPECT_EQ(original.value(), Value("x"));
  EXPECT_NE(original, copy);
}

}  // namespace
}  // namespace krondo::yaml
