/*
 * Checks that html_escape replaces each special character and leaves non-ASCII text and the empty
 * string unchanged, and that no_escape returns its input unchanged.
 */
#include "handlebars/src/escape.h"

#include <gtest/gtest.h>

namespace handlebars {
namespace {

TEST(EscapeTest, HtmlEscapeReplacesSpecialCharacters) {
  EXPECT_EQ(html_escape("plain ünïcode"), "plain ünïcode");
  EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>`"),
            "&lt;a href&#x3D;&quot;x&quot;&gt;&#x27;&amp;&#x27;&lt;/a&gt;&#x60;");
  EXPECT_EQ(html_escape(""), "");
}

TEST(EscapeTest, NoEscapeKeepsTheText) {
  EXPECT_EQ(no_escape("<&\">"), "<&\">");
}

}  // namespace
}  // namespace handlebars
