/*
 * Checks that splitting text keeps empty parts and joins back to the same text, that split_last
 * separates the last part or fails on an empty path, and how the debug rendering escapes parts.
 */
#include "common/src/state_manipulation/path.h"

#include <gtest/gtest.h>

namespace krondo::common {
namespace {

struct SplitCase {
  std::string text;
  std::vector<std::string> parts;
};

class PathFromTextTest : public testing::TestWithParam<SplitCase> {};

TEST_P(PathFromTextTest, SplitsAtEveryPeriodAndJoinsBack) {
  const Path path(GetParam().text);
  EXPECT_EQ(path.parts(), GetParam().parts);
  EXPECT_EQ(path.to_string(), GetParam().text);
}

// Each case must round-trip: "." gives two empty parts, and "" gives none and joins back to "".
INSTANTIATE_TEST_SUITE_P(Cases, PathFromTextTest,
                         testing::Values(SplitCase{"desiredState.workloads.nginx",
                                                   {"desiredState", "workloads", "nginx"}},
                                         SplitCase{"a..b", {"a", "", "b"}},
                                         SplitCase{".a", {"", "a"}}, SplitCase{"a.", {"a", ""}},
                                         SplitCase{".", {"", ""}}, SplitCase{"single", {"single"}},
                                         SplitCase{"", {}}));

TEST(PathTest, SplitLastSeparatesTheLastPart) {
  auto split = Path("a.b.c").split_last();
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->first, Path("a.b"));
  EXPECT_EQ(split->second, "c");

  split = Path("only").split_last();
  ASSERT_TRUE(split.has_value());
  // A one-part path leaves an empty parent, which addresses the root.
  EXPECT_TRUE(split->first.empty());
  EXPECT_EQ(split->second, "only");
}

TEST(PathTest, SplitLastOfEmptyPathFails) {
  // This is the same text Object::set and Object::remove return for an empty path.
  auto split = Path("").split_last();
  ASSERT_FALSE(split.has_value());
  EXPECT_EQ(split.error(), "The given path is empty");
}

TEST(PathTest, DebugRendering) {
  EXPECT_EQ(Path("a.b").debug_string(), R"(Path { parts: ["a", "b"] })");
  EXPECT_EQ(Path("").debug_string(), "Path { parts: [] }");
  EXPECT_EQ(Path("x..").debug_string(), R"(Path { parts: ["x", "", ""] })");
  // Quotes and control characters in a segment cannot break the rendering.
  EXPECT_EQ(Path(std::vector<std::string>{"a\"b", "c\\d", "e\nf\x01"}).debug_string(),
            R"(Path { parts: ["a\"b", "c\\d", "e\nf\u{1}"] })");
}

}  // namespace
}  // namespace krondo::common
