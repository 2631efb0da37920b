/*
 * Tests joining and splitting of prefixed request ids, including empty parts, extra at-signs and a
 * prefix that itself contains one.
 */
#include "common/src/request_id_prepending.h"

#include <gtest/gtest.h>

namespace krondo::common {
namespace {

TEST(PrependRequestId, PutsThePrefixAndAnAtSignInFront) {
  EXPECT_EQ(prepend_request_id("1", "agent_A"), "agent_A@1");
  EXPECT_EQ(prepend_request_id("", "agent_A"), "");
  EXPECT_EQ(prepend_request_id("1", ""), "1");
}

struct DetachCase {
  std::string request_id;
  std::string prefix;
  std::string rest;
};

class DetachPrefix : public testing::TestWithParam<DetachCase> {};

TEST_P(DetachPrefix, SplitsAtTheFirstAtSign) {
  const auto [prefix, rest] = detach_prefix_from_request_id(GetParam().request_id);
  EXPECT_EQ(prefix, GetParam().prefix);
  EXPECT_EQ(rest, GetParam().rest);
}

// A leading at-sign gives an empty prefix and a trailing one an empty id. Without an at-sign, the
// whole text is the id, and an empty text gives two empty parts.
INSTANTIATE_TEST_SUITE_P(RequestIds, DetachPrefix,
                         testing::Values(DetachCase{"agent_A@1", "agent_A", "1"},
                                         DetachCase{"cli@a@b", "cli", "a@b"},
                                         DetachCase{"17", "", "17"}, DetachCase{"", "", ""},
                                         DetachCase{"@1", "", "1"}, DetachCase{"cli@", "cli", ""}));

// Splitting stops at the first at-sign, so "odd@name@7" comes back as prefix "odd" and id
// "name@7". The join cannot be undone when a prefix contains an at-sign.
TEST(RequestIdRoundTrip, AConnectionNameWithAnAtSignDoesNotSurvive) {
  const auto [prefix, rest] = detach_prefix_from_request_id(prepend_request_id("7", "odd@name"));
  EXPECT_EQ(prefix, "odd");
  EXPECT_EQ(rest, "name@7");
}

}  // namespace
}  // namespace krondo::common
