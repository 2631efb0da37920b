/*
 * Renders small templates to check whitespace control. A tilde removes all white space, line
 * breaks included, on its side of a tag, and a block, else, comment or partial tag alone on its
 * line drops that whole line. Each case gives the template, its JSON data and the expected output.
 */
#include "handlebars/src/whitespace_control.h"

#include <gtest/gtest.h>

#include "handlebars/src/registry.h"
#include "handlebars/src/test_support.h"

namespace handlebars {
namespace {

using testing::expect_renders;
using testing::RenderCase;

// For example "a \n {{~x~}} \n b" loses both runs of white space around the tag and gives "aXb"; a
// tilde on one side only leaves the other side's space.
TEST(WhitespaceControlTest, TildeStripsAllWhitespaceOnItsSide) {
  const RenderCase cases[] = {
      {"a \n {{~x~}} \n b", R"({"x": "X"})", "aXb"},
      {"a {{~x}} b", R"({"x": "X"})", "aX b"},
      {"a {{x~}} b", R"({"x": "X"})", "a Xb"},
      {"{{#if t~}}\n  in  \n{{~/if}}!", R"({"t": true})", "in!"},
      {"{{#if t}}A {{~else~}} B{{/if}}", R"({"t": false})", "B"},
      {"{{#if t}}A {{~else~}} B{{/if}}", R"({"t": true})", "A"},
      {"a  {{~! comment ~}}  b", "{}", "ab"},
      {"a  {{~!-- comment --~}}  b", "{}", "ab"},
      {"[ {{~> p~}} ]", "{}", "[P]"},
      {"{{#if a}}A{{else if b}}B   {{~/if}}|", R"({"b": true})", "B|"},
  };
  Registry registry;
  // The partial "p" must be registered before any case renders, because one case calls it.
  ASSERT_TRUE(registry.register_partial("p", "P"));
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(WhitespaceControlTest, StandaloneTagsTakeTheirLine) {
  // The first case gives "a\nb\nc" because each block tag's line, including its break, disappears.
  // The CRLF case shows that a \r\n break is removed as one unit.
  const RenderCase cases[] = {
      {"a\n{{#if t}}\nb\n{{/if}}\nc", R"({"t": true})", "a\nb\nc"},
      {"a\n  {{#if t}}  \n  b\n  {{else}}\n  c\n  {{/if}}  \nd", R"({"t": false})", "a\n  c\nd"},
      {"{{#each l}}\n- {{this}}\n{{/each}}\n", R"({"l": [1, 2]})", "- 1\n- 2\n"},
      {"a\r\n{{#if t}}\r\nb\r\n{{/if}}\r\nc", R"({"t": true})", "a\r\nb\r\nc"},
      {"{{#if t}}\nfirst line\n{{/if}}", R"({"t": true})", "first line\n"},
      {"a\n{{! comment }}\nb", "{}", "a\nb"},
      {"a\n  {{!-- multi\nline --}}  \nb", "{}", "a\nb"},
      {"{{#if a}}\nA\n{{else if b}}\nB\n{{else}}\nC\n{{/if}}\n", R"({"b": true})", "B\n"},
      {"{{#if a}}\nA\n{{else if b}}\nB\n  {{else}}\nC\n  {{/if}}\n", "{}", "C\n"},
      {"{{#*inline \"p\"}}\nP\n{{/inline}}\n{{> p}}\n", "{}", "P\n"},
      {"{{{{raw}}}}\n{{x}}\n{{{{/raw}}}}\n", "{}", "{{x}}\n"},
      // Not standalone: other text or a tag shares the line.
      {"a {{#if t}}\nb{{/if}} c", R"({"t": true})", "a \nb c"},
      {"{{x}}{{#if t}}\nb\n{{/if}}", R"({"x": 1, "t": true})", "1\nb\n"},
      {"  {{x}}\n", R"({"x": 1})", "  1\n"},
      {"a {{! c }}\n", "{}", "a \n"},
  };
  // The last four cases keep their white space, because text or another tag shares the line.
  const Registry registry;
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

}  // namespace
}  // namespace handlebars
