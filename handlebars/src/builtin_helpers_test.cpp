/*
 * Checks the built-in helpers by rendering short templates against JSON data and comparing the
 * output, or the error text with its line and column, through expect_renders. Each test builds a
 * table of RenderCase entries and runs them all on one Registry. The registry's settings (default,
 * log function cleared, or strict mode) decide what the cases expect. The cases cover comparisons,
 * logic, len and lookup, argument counts of the block helpers, and how strict mode treats a path
 * that names nothing.
 */
#include "handlebars/src/builtin_helpers.h"

#include <gtest/gtest.h>

#include "handlebars/src/registry.h"
#include "handlebars/src/test_support.h"

namespace handlebars {
namespace {

using testing::expect_renders;
using testing::RenderCase;

// Numeric strings compare as numbers: lt "9" "10" is true. "9a" is not numeric, so lt "9a" "10"
// compares bytes; '9' sorts after '1', so it is false.
TEST(BuiltinHelpersTest, Comparisons) {
  // eq compares JSON values: 1 and 1.0 are equal, the string "1" and 1 are not, and objects
  // compare member by member. Outside strict mode the path missing is null, so it equals null.
  const RenderCase cases[] = {
      {"{{eq 1 1}} {{eq 1 1.0}} {{eq \"1\" 1}} {{eq a b}} {{eq a c}} {{eq null missing}}",
       R"({"a": {"x": [1]}, "b": {"x": [1]}, "c": {"x": [2]}})", "true true false true false true"},
      {"{{ne 1 2}} {{ne \"a\" \"a\"}}", "{}", "true false"},
      {"{{gt 2 1}} {{gt 1 1}} {{gte 1 1}} {{lt 1 1.5}} {{lte 2 1}} {{lt -1 0}}", "{}",
       "true false true true false true"},
      {"{{gt \"b\" \"a\"}} {{lt \"B\" \"a\"}} {{gte \"a\" \"a\"}}", "{}", "true true true"},
      // Numeric strings compare as numbers, with each other and with numbers.
      {"{{gte web.port 1024}} {{lt \"9\" \"10\"}} {{gt \"-5\" \"-10\"}} {{gt \"1e3\" 999.5}} "
       "{{lte \"0.5\" \".5\"}} {{gt 1 \"0\"}}",
       R"({"web": {"port": "8080"}})", "true true true true true true"},
      // Anything else that is a string compares byte by byte.
      {"{{lt \"9a\" \"10\"}} {{lt \" 1\" \"10\"}} {{lt \"10\" \"9x\"}} {{gt \"inf\" \"1\"}} "
       "{{lt \"-\" \"1\"}}",
       "{}", "false true true true true"},
      {"{{gt 1 \"x\"}}", "{}",
       "error: Helper \"gt\" compares two numbers or two strings at line 1, column 1"},
      {"{{lt true 1}}", "{}",
       "error: Helper \"lt\" compares two numbers or two strings at line 1, column 1"},
      {"{{lte 1}}", "{}",
       "error: Helper \"lte\" needs exactly 2 arguments, got 1 at line 1, column 1"},
  };
  // A default registry is not strict, so the missing path in the first case compares as null
  // instead of failing.
  const Registry registry;
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(BuiltinHelpersTest, Logic) {
  // and is true only when every argument is truthy. An empty list or an empty object makes it
  // false, while {"a": 0} counts as true. With no arguments, and gives true and or gives false.
  const RenderCase cases[] = {
      {"{{and 1 \"x\" true}} {{and 1 0}} {{and empty}} {{and obj}} {{and full}}",
       R"({"empty": [], "obj": {}, "full": {"a": 0}})", "true false false false true"},
      {"{{and 1 2 3 4 \"\"}} {{or 0 0 0 0 \"x\"}} {{and}} {{or}}", "{}", "false true true false"},
      {"{{or 0 \"\" null}} {{or 0 \"x\"}} {{not 0}} {{not \"x\"}}", "{}", "false true true false"},
      {"{{#if (and a (or b (not c)))}}yes{{else}}no{{/if}}", R"({"a": 1, "c": false})", "yes"},
      {"{{not}}", "{}",
       "error: Helper \"not\" needs exactly 1 argument, got 0 at line 1, column 1"},
  };
  const Registry registry;
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(BuiltinHelpersTest, LenAndLookup) {
  // len counts characters, so "héllo", six bytes, gives 5, and a missing value gives 0. lookup
  // takes an array index as a number or a numeric string; a negative index or an absent key
  // renders empty.
  const RenderCase cases[] = {
      {"{{len list}} {{len obj}} {{len s}} {{len missing}}",
       R"({"list": [1, 2, 3], "obj": {"a": 1}, "s": "héllo"})", "3 1 5 0"},
      {"{{len 5}}", "{}",
       "error: Helper \"len\" needs a list, an object or a string at line 1, column 1"},
      {"{{lookup obj \"a\"}} {{lookup obj key}} {{lookup obj 1}} {{lookup list 1}} "
       "{{lookup list \"0\"}} {{lookup list -1}}|{{lookup obj \"none\"}}|{{lookup missing \"a\"}}",
       R"({"obj": {"a": "A", "b": "B", "1": "one"}, "key": "b", "list": ["x", "y"]})",
       "A B one y x ||"},
      {"{{#each names}}{{lookup ../ages this}} {{/each}}",
       R"({"names": ["bo", "al"], "ages": {"al": 3, "bo": 4}})", "4 3 "},
      {"{{#with (lookup list 1)}}{{name}}{{/with}}", R"({"list": [{}, {"name": "second"}]})",
       "second"},
  };
  const Registry registry;
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(BuiltinHelpersTest, BlockHelpersCheckTheirArguments) {
  const RenderCase cases[] = {
      {"{{#if a b}}{{/if}}", "{}",
       "error: Helper \"if\" needs exactly 1 argument, got 2 at line 1, column 1"},
      {"x\n{{#unless}}{{/unless}}", "{}",
       "error: Helper \"unless\" needs exactly 1 argument, got 0 at line 2, column 1"},
      {"{{#each}}{{/each}}", "{}",
       "error: Helper \"each\" needs exactly 1 argument, got 0 at line 1, column 1"},
      {"{{#with}}{{/with}}", "{}",
       "error: Helper \"with\" needs exactly 1 argument, got 0 at line 1, column 1"},
      {"{{#each s}}x{{else}}not iterable{{/each}}", R"({"s": "abc"})", "not iterable"},
      {"{{#raw}}{{x}}{{/raw}} {{{{raw}}}}{{x}}{{{{/raw}}}}", R"({"x": 1})", "1 {{x}}"},
      {"[{{if t}}][{{log \"quiet\"}}]", R"({"t": true})", "[][]"},
  };
  // A string is not iterable, so each renders its else. A {{#raw}} block renders its body as
  // usual, while a {{{{raw}}}} block keeps "{{x}}" as text. if without a block renders nothing.
  Registry registry;
  // Cleared because one case calls log; that case expects log to write nothing between the
  // brackets.
  registry.set_log_function(nullptr);
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

// In strict mode a missing value is false to if and unless, an empty collection to each and with
// only when they have an else, and an error to every other helper.
TEST(BuiltinHelpersTest, MissingValuesInStrictMode) {
  // A missing argument's error points at the argument, not the tag: in {{eq missing 1}} the name
  // starts at column 6, after the two braces, "eq" and a space. includeZero=nope is a missing hash
  // value that if lets through as null, so 0 stays false and renders nothing.
  const RenderCase cases[] = {
      {"{{#if missing}}x{{else}}y{{/if}} {{#unless a.b.c}}u{{/unless}} "
       "{{#if s.x}}x{{else}}n{{/if}}",
       R"({"s": "text"})", "y u n"},
      {"{{#if a}}A{{else if missing}}B{{else}}C{{/if}} {{#if 0 includeZero=nope}}z{{/if}}", "{}",
       "C "},
      {"{{#each missing}}x{{else}}none{{/each}} {{#with a.b}}x{{else}}none{{/with}}", "{}",
       "none none"},
      {"{{#each missing}}x{{/each}}", "{}",
       "error: Missing variable \"missing\" at line 1, column 9"},
      {"{{#with a.b}}x{{/with}}", R"({"a": {}})",
       "error: Missing variable \"a.b\" at line 1, column 9"},
      {"{{eq missing 1}}", "{}", "error: Missing variable \"missing\" at line 1, column 6"},
      {"{{ne 1 missing}}", "{}", "error: Missing variable \"missing\" at line 1, column 8"},
      {"{{gte web.port 1024}}", R"({"web": {}})",
       "error: Missing variable \"web.port\" at line 1, column 7"},
      {"{{#if (not missing)}}x{{/if}}", "{}",
       "error: Missing variable \"missing\" at line 1, column 12"},
      {"{{len list}}", "{}", "error: Missing variable \"list\" at line 1, column 7"},
      {"{{lookup missing \"a\"}}", "{}",
       "error: Missing variable \"missing\" at line 1, column 10"},
      {"{{and 1 missing}}", "{}", "error: Missing variable \"missing\" at line 1, column 9"},
      // A value that is there but null is not missing.
      {"{{eq nul null}} [{{#each nul}}x{{/each}}] {{not nul}}", R"({"nul": null})", "true [] true"},
  };
  Registry registry;
  // Set before any case runs, so every row of the table, not only the error rows, renders in
  // strict mode.
  registry.set_strict_mode(true);
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

}  // namespace
}  // namespace handlebars
