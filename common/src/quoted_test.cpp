/*
 * Tests escaping in quoted and the bracketed list form of quoted_list, including the empty list.
 */
#include "common/src/quoted.h"

#include <gtest/gtest.h>

#include <vector>

namespace krondo::common {
namespace {

TEST(Quoted, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(quoted("/etc/krondo/ca.pem"), R"("/etc/krondo/ca.pem")");
  EXPECT_EQ(quoted(R"(a "b" \c)"), R"("a \"b\" \\c")");
  EXPECT_EQ(quoted("tab\tline\nret\r"), R"("tab\tline\nret\r")");
  EXPECT_EQ(quoted(std::string_view("\x01\x7f\0", 3)), R"("\u{1}\u{7f}\0")");
  // A two-byte UTF-8 sequence passes through unescaped.
  EXPECT_EQ(quoted("\xc3\xa4"), "\"\xc3\xa4\"");
}

TEST(QuotedList, WritesABracketedList) {
  EXPECT_EQ(quoted_list(std::vector<std::string>{}), "[]");
  EXPECT_EQ(quoted_list(std::vector<std::string>{"a", "b"}), R"(["a", "b"])");
}

}  // namespace
}  // namespace krondo::common
