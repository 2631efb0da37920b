/*
 * Checks locate on a text with a two-byte character and blank lines, and checks that to_string
 * adds the position and then the template name as each is set.
 */
#include "handlebars/src/error.h"

#include <gtest/gtest.h>

namespace handlebars {
namespace {

TEST(ErrorTest, LocateCountsLinesAndCharacters) {
  const std::string_view text = "ab\ncé{{x}}\n\n";
  const std::pair<std::size_t, SourcePosition> cases[] = {
      {0, {1, 1}}, {2, {1, 3}}, {3, {2, 1}}, {6, {2, 3}}, {11, {2, 8}}, {12, {3, 1}}, {100, {4, 1}},
  };
  for (const auto& [offset, position] : cases) {
    const SourcePosition found = locate(text, offset);
    EXPECT_EQ(found.line, position.line) << offset;
    EXPECT_EQ(found.column, position.column) << offset;
  }
}

TEST(ErrorTest, DisplayTextHasNameAndPositionWhenKnown) {
  Error error = make_error(ErrorKind::kMissingVariable, "Missing variable \"a\"");
  EXPECT_EQ(error.to_string(), "Missing variable \"a\"");
  error.line = 3;
  error.column = 7;
  EXPECT_EQ(error.to_string(), "Missing variable \"a\" at line 3, column 7");
  error.template_name = "indent";
  EXPECT_EQ(error.to_string(), "Missing variable \"a\" in template \"indent\" at line 3, column 7");
  EXPECT_EQ(helper_error("bad").kind, ErrorKind::kHelper);
}

}  // namespace
}  // namespace handlebars
