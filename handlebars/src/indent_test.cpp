#include "handlebars/src/indent.h"

#include <gtest/gtest.h>

namespace handlebars::detail {
namespace {

TEST(IndentTest, IndentsEveryLineThatHasText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"one", "  one"},
      {"one\n", "  one\n"},
      {"one\ntwo", "  one\n  two"},
      {"one\ntwo\n", "  one\n  two\n"},
      // A line break followed by more text gets the indentation, even an empty line's.
      {"one\n\ntwo", "  one\n  \n  two"},
      // Output that starts with a line break gets no indentation before it.
      {"\none", "\n  one"},
      {"\r\none\r\n", "\r\n  one\r\n"},
      {"\n", "\n"},
  };
  for (const auto& [text, expected] : cases) {
    std::string out = "prefix|";
    append_indented(out, text, "  ");
    EXPECT_EQ(out, "prefix|" + std::string(expected)) << text;
  }
}

}  // namespace
}  // namespace handlebars::detail
