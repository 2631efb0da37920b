/*
 * Table-driven tests of template rendering. Each test builds an array of RenderCase entries
 * (template text, JSON data text, and the expected output or "error: " plus the error's display
 * text) and passes each entry to expect_renders against a Registry. The groups cover interpolation
 * and escaping, context and data variables, block parameters, conditionals, partials and inline
 * partials with indentation, strict-mode missing paths, positioned render errors, and the depth,
 * step and output limits. Each test builds its own registry. Registered partials, strict mode or
 * tightened limits change how the same rendering path reports its results.
 */
#include <gtest/gtest.h>

#include "handlebars/src/registry.h"
#include "handlebars/src/test_support.h"

namespace handlebars {
namespace {

using testing::expect_renders;
using testing::RenderCase;

// Returns a registry whose lookups of absent paths fail with a "Missing variable" error instead of
// rendering nothing.
Registry strict_registry() {
  Registry registry;
  registry.set_strict_mode(true);
  return registry;
}

TEST(RendererTest, InterpolatesValuesAndPaths) {
  // Escaped output turns & < > " ' ` = into entities, while {{{a}}} and {{&a}} pass the text
  // through. Numbers print in their shortest form: 1.210 prints as 1.21 and 1e21 as 1e+21. A null
  // or missing value prints nothing. A whole double like 3.0 prints as 3, arrays join with commas
  // (nested null empty), and objects print as [object Object].
  const RenderCase cases[] = {
      {"plain text\nline two", "{}", "plain text\nline two"},
      {"", "{}", ""},
      {"Hello, {{name}}!", R"({"name": "World"})", "Hello, World!"},
      {"{{a}} {{{a}}} {{&a}}", R"({"a": "<b> & \"q\" 'x' `y` =z"})",
       "&lt;b&gt; &amp; &quot;q&quot; &#x27;x&#x27; &#x60;y&#x60; &#x3D;z <b> & \"q\" 'x' `y` =z "
       "<b> & \"q\" 'x' `y` =z"},
      {"{{a.b.c}} {{a/b/c}} {{ a.b.c }}", R"({"a": {"b": {"c": "deep"}}})", "deep deep deep"},
      {"{{list.[1]}} {{list.1}} {{list.length}}", R"({"list": ["x", "y"]})", "y y 2"},
      {"{{[with space]}} {{a.[x.y]}} {{[a\\]b]}}",
       R"({"with space": 1, "a": {"x.y": 2}, "a]b": 3})", "1 2 3"},
      {"{{this}}|{{.}}", R"("top")", "top|top"},
      {"{{this.a}} {{./a}} {{this/a}}", R"({"a": "x"})", "x x x"},
      {"{{missing}}|{{a.missing.deeper}}|{{../up}}", R"({"a": {}})", "||"},
      {"{{n}} {{f}} {{big}} {{small}} {{neg}} {{t}} {{nul}}",
       R"({"n": 85, "f": 1.210, "big": 1e21, "small": 1.5e-7, "neg": -0.5, "t": true,
           "nul": null})",
       "85 1.21 1e+21 1.5e-7 -0.5 true "},
      {"{{whole}} {{list}} {{obj}}", R"({"whole": 3.0, "list": [1, [2, null], "x"], "obj": {}})",
       "3 1,2,,x [object Object]"},
      {"{{true}} {{42}}", R"({"true": "t", "42": "n"})", "t n"},
      {"\\{{name}} \\\\{{name}} {{name}}", R"({"name": "x"})", "{{name}} \\x x"},
      {"a \\{{b}} {{{{raw}}}} {{c}} {{{{/raw}}}}", "{}", "a {{b}}  {{c}} "},
  };
  // The default registry is not strict, so a missing path, `../` above the root and missing nested
  // members all render as empty text.
  const Registry registry;
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(RendererTest, ContextsDataVariablesAndBlockParameters) {
  // `@../index` reads the enclosing each's index. Object keys come out in the JSON library's
  // sorted key order, so "B" precedes "a" and "b". An empty array, an empty object or a missing
  // value selects the else branch. `with` renders for 0 even though `if` treats 0 as false.
  // `{{#with this}}` inside each still sees `@index`.
  const RenderCase cases[] = {
      {"{{#with a}}{{b}} {{../top}} {{@root.top}}{{/with}}", R"({"a": {"b": 1}, "top": 2})",
       "1 2 2"},
      // `if` keeps the context, so `../` inside it still leaves the each element.
      {"{{#each people}}{{#if active}}{{name}}@{{../title}} {{/if}}{{/each}}",
       R"({"title": "T", "people": [{"name": "a", "active": true}, {"name": "b"}]})", "a@T "},
      {"{{#each list}}{{@index}}{{@key}}{{this}}{{#if @first}}F{{/if}}{{#if @last}}L{{/if}} "
       "{{/each}}",
       R"({"list": ["a", "b", "c"]})", "00aF 11b 22cL "},
      {"{{#each obj}}{{@key}}={{this}}{{#unless @last}},{{/unless}}{{/each}}",
       R"({"obj": {"b": 1, "a": 2, "B": 3}})", "B=3,a=2,b=1"},
      {"{{#each outer}}{{#each this}}{{@../index}}.{{@index}} {{/each}}{{/each}}",
       R"({"outer": [["x", "y"], ["z"]]})", "0.0 0.1 1.0 "},
      {"{{#each list as |item i|}}{{i}}={{item.n}} {{/each}}", R"({"list": [{"n": 1}, {"n": 2}]})",
       "0=1 1=2 "},
      {"{{#each obj as |value key|}}{{key}}:{{value}} {{/each}}", R"({"obj": {"x": 1, "y": 2}})",
       "x:1 y:2 "},
      {"{{#with a as |b|}}{{b.c}}{{/with}}", R"({"a": {"c": "d"}})", "d"},
      // A block parameter shadows a helper of the same name.
      {"{{#each list as |if|}}{{if}}{{/each}}", R"({"list": [1, 2]})", "12"},
      {"{{#each list}}{{.}}{{else}}empty{{/each}}", R"({"list": []})", "empty"},
      {"{{#each obj}}x{{else}}empty{{/each}}", R"({"obj": {}})", "empty"},
      {"{{#each missing}}x{{else}}none{{/each}}", "{}", "none"},
      {"{{#with missing}}x{{else}}none{{/with}}|{{#with zero}}[{{this}}]{{/with}}",
       R"({"zero": 0})", "none|[0]"},
      {"{{#each list}}{{#with this}}{{@index}}{{/with}}{{/each}}", R"({"list": [1, 2]})", "01"},
  };
  const Registry registry;
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(RendererTest, Conditionals) {
  // An else-if chain takes the first truthy branch. Empty arrays, empty objects and empty strings
  // are falsy, but an object holding only a null member is truthy. Zero is falsy unless
  // includeZero=true is passed. Branch conditions may be subexpressions such as (eq this 2).
  const RenderCase cases[] = {
      {"{{#if a}}A{{else if b}}B{{else if c}}C{{else}}D{{/if}}", R"({"b": 1, "c": 1})", "B"},
      {"{{#if a}}A{{else if b}}B{{else if c}}C{{else}}D{{/if}}", R"({"c": 1})", "C"},
      {"{{#if a}}A{{else if b}}B{{else if c}}C{{else}}D{{/if}}", "{}", "D"},
      {"{{#if a}}A{{^}}not A{{/if}}", R"({"a": ""})", "not A"},
      {"{{#unless a}}none{{else}}some{{/unless}}", R"({"a": [1]})", "some"},
      {"{{#if empty}}x{{else}}falsy{{/if}} {{#if obj}}x{{else}}falsy{{/if}} "
       "{{#if s}}x{{^}}falsy{{/if}} {{#if full}}truthy{{/if}}",
       R"({"empty": [], "obj": {}, "s": "", "full": {"a": null}})", "falsy falsy falsy truthy"},
      {"{{#if zero}}t{{else}}f{{/if}} {{#if zero includeZero=true}}t{{else}}f{{/if}}",
       R"({"zero": 0})", "f t"},
      {"{{#each list}}{{#if (eq this 2)}}two{{else if (gt this 2)}}big{{else}}small{{/if}} "
       "{{/each}}",
       R"({"list": [1, 2, 3]})", "small two big "},
  };
  const Registry registry;
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

// Mustache sections are not part of the dialect: a block names a helper, `{{^}}` is only else.
TEST(RendererTest, BlocksOverDataValuesAreUnknownHelpers) {
  // Each error position is the block tag's opening braces. For example, "  {{#a.b}}" on the second
  // template line reports column 3.
  const RenderCase cases[] = {
      {"{{#list}}<{{name}}>{{/list}}", R"({"list": [{"name": "a"}]})",
       "error: Missing helper \"list\" at line 1, column 1"},
      {"ok\n  {{#a.b}}deep{{/a.b}}", R"({"a": {"b": true}})",
       "error: Missing helper \"a.b\" at line 2, column 3"},
      {"{{#missing}}x{{else}}y{{/missing}}", "{}",
       "error: Missing helper \"missing\" at line 1, column 1"},
      {"{{^flag}}no{{/flag}}", R"({"flag": false})",
       "error: Unexpected \"{{^flag}}\": \"{{^}}\" is only \"else\" inside a block at line 1, "
       "column 1"},
      {"{{^if a}}no{{else}}yes{{/if}}", R"({"a": 1})",
       "error: Unexpected \"{{^if a}}\": \"{{^}}\" is only \"else\" inside a block at line 1, "
       "column 1"},
      {"{{^}}", "{}", "error: \"{{^}}\" outside a block at line 1, column 1"},
  };
  // The same cases run again in strict mode and must give identical errors, because these failures
  // come from the tag itself rather than from looking up data.
  Registry registry;
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
  registry.set_strict_mode(true);
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(RendererTest, Partials) {
  Registry registry;
  // These registrations must succeed before any case runs, because the cases below call these
  // partials by name.
  ASSERT_TRUE(registry.register_partial("name", "<{{name}}>"));
  ASSERT_TRUE(registry.register_partial("lines", "one\ntwo\n"));
  ASSERT_TRUE(registry.register_partial("indent", "{{content}}"));
  ASSERT_TRUE(registry.register_partial("parent", "{{> name}}|{{../name}}"));
  // A context argument replaces the partial's context, and hash arguments override its fields.
  // `../` inside a partial reaches the caller's outer context. A partial name may be a quoted
  // string or a subexpression result. A standalone partial tag drops its own line and indents
  // every output line, including blank ones. A partial next to other text, or a plain {{alias}}
  // variable on its own line, is not indented.
  const RenderCase cases[] = {
      {"{{> name}}", R"({"name": "n"})", "<n>"},
      {"{{> name person}}", R"({"person": {"name": "p"}})", "<p>"},
      {"{{> name name=\"hash\"}}", R"({"name": "n"})", "<hash>"},
      {"{{> name person name=\"hash\"}}", R"({"person": {"name": "p"}})", "<hash>"},
      {"{{#with person}}{{> parent}}{{/with}}", R"({"name": "outer", "person": {"name": "p"}})",
       "<p>|outer"},
      {"{{> \"name\"}} {{> (lookup . \"which\")}}", R"({"name": "n", "which": "name"})", "<n> <n>"},
      {"[{{> lines}}]", "{}", "[one\ntwo\n]"},
      // A standalone partial takes its line and indents every line of its output.
      {"a\n  {{> lines}}\nb", "{}", "a\n  one\n  two\nb"},
      {"a\n\t{{> lines}}", "{}", "a\n\tone\n\ttwo\n"},
      {"config:\n    {{> indent content=alias}}\nnext: 1\n", R"({"alias": "a: 1\nb: 2\n"})",
       "config:\n    a: 1\n    b: 2\nnext: 1\n"},
      {"config:\n    {{> indent content=alias}}\n", R"({"alias": "a: 1\n\nb: 2"})",
       "config:\n    a: 1\n    \n    b: 2"},
      {"config:\n    {{alias}}\n", R"({"alias": "a: 1\nb: 2"})", "config:\n    a: 1\nb: 2\n"},
      {"x {{> indent content=alias}}\n", R"({"alias": "a\nb"})", "x a\nb\n"},
      // Nested standalone partials add up their indentation.
      {"{{#*inline \"outer\"}}\n  {{> indent content=alias}}\n{{/inline}}\n  {{> outer}}\n",
       R"({"alias": "a\nb\n"})", "    a\n    b\n"},
      {"{{#*inline \"p\"}}inline {{x}}{{/inline}}{{> p}}", R"({"x": 1})", "inline 1"},
      // An inline partial is defined where it stands: later definitions replace earlier ones
      // from there on, and one inside a block ends with the block.
      {"{{> name}}{{#*inline \"name\"}}shadowed{{/inline}}{{> name}}", R"({"name": "n"})",
       "<n>shadowed"},
      {"{{#*inline \"p\"}}A{{/inline}}{{> p}}{{#*inline \"p\"}}B{{/inline}}{{> p}}", "{}", "AB"},
      {"{{> later}}{{#*inline \"later\"}}defined after use{{/inline}}", "{}",
       "error: Missing partial \"later\" at line 1, column 1"},
      {"{{#if t}}{{#*inline \"p\"}}scoped{{/inline}}{{/if}}{{> p}}", R"({"t": true})",
       "error: Missing partial \"p\" at line 1, column 50"},
      {"{{#*inline \"inner\"}}I{{/inline}}{{#*inline \"outer\"}}O{{> inner}}{{/inline}}{{> outer}}",
       "{}", "OI"},
      {"{{#if t}}{{#*inline \"p\"}}scoped{{/inline}}{{> p}}{{/if}}", R"({"t": true})", "scoped"},
      {"{{#each list}}{{> name}}{{/each}}", R"({"list": [{"name": 1}, {"name": 2}]})", "<1><2>"},
  };
  // The registry is not strict here, yet missing partials still fail; only variable lookups become
  // empty.
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(RendererTest, StrictModeNamesTheMissingPath) {
  // The "indent" partial lets the cases below check that a partial's context and hash arguments
  // are also looked up strictly.
  Registry registry = strict_registry();
  ASSERT_TRUE(registry.register_partial("indent", "{{content}}"));
  // In strict mode the column points at the path itself, not the braces. In "  {{> indent
  // content=typo}}" the value typo starts at column 22, and in "{{#each list}}{{name}}" name
  // starts at column 17. A string has no `length`, `[5]` past the end of an array is missing, and
  // null, 0 and false count as present values.
  const RenderCase cases[] = {
      {"{{missing}}", "{}", "error: Missing variable \"missing\" at line 1, column 3"},
      {"port: {{web.port}}\nhost: {{web.missing}}", R"({"web": {"port": "8080"}})",
       "error: Missing variable \"web.missing\" at line 2, column 9"},
      {"é\n  {{ a.b.c }}", R"({"a": {"b": 1}})",
       "error: Missing variable \"a.b.c\" at line 2, column 6"},
      {"{{list.[5]}}", R"({"list": [1]})",
       "error: Missing variable \"list.[5]\" at line 1, column 3"},
      {"{{../up}}", "{}", "error: Missing variable \"../up\" at line 1, column 3"},
      {"{{@index}}", "{}", "error: Missing variable \"@index\" at line 1, column 3"},
      {"{{a.missing.deeper}}", R"({"a": {}})",
       "error: Missing variable \"a.missing.deeper\" at line 1, column 3"},
      {"{{s.length}}", R"({"s": "text"})",
       "error: Missing variable \"s.length\" at line 1, column 3"},
      {"{{lookup obj \"nope\"}}", R"({"obj": {}})",
       "error: Missing field \"nope\" in lookup at line 1, column 1"},
      // A partial's context and hash arguments must exist.
      {"a:\n  {{> indent content=typo}}\n", R"({"alias": "x"})",
       "error: Missing variable \"typo\" at line 2, column 22"},
      {"{{> indent missing}}", "{}", "error: Missing variable \"missing\" at line 1, column 12"},
      {"{{> indent content=alias}}", R"({"alias": "x"})", "x"},
      {"{{a}} {{n}} {{list.[0]}}", R"({"a": null, "n": 0, "list": [false]})", " 0 false"},
      {"{{#each list}}{{name}}{{/each}}", R"({"list": [{"name": "a"}, {}]})",
       "error: Missing variable \"name\" at line 1, column 17"},
  };
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(RendererTest, RenderErrorsNameTheProblemAndPlace) {
  Registry registry;
  ASSERT_TRUE(registry.register_partial("self", "x{{> self}}"));
  ASSERT_TRUE(registry.register_partial("bad", "line\n  {{#if}}{{/if}}"));
  // A name followed by arguments must be a helper, and a subexpression cannot start a mustache,
  // which is a syntax error. An error inside the partial "bad" reports that template's name and
  // its own position. Self-recursive partials stop at the depth limit of 100. The error for the
  // recursive inline partial has no template name, and its column 17 is the {{> r}} inside the
  // inline body, just after the 16-character opener.
  const RenderCase cases[] = {
      {"{{foo bar}}", "{}", "error: Missing helper \"foo\" at line 1, column 1"},
      {"{{a.b c}}", "{}", "error: Missing helper \"a.b\" at line 1, column 1"},
      {"{{#foo bar}}{{/foo}}", "{}", "error: Missing helper \"foo\" at line 1, column 1"},
      {"{{(foo)}}", "{}", "error: Expected a name but found \"(\" at line 1, column 3"},
      {"{{eq (foo) 1}}", "{}", "error: Missing helper \"foo\" at line 1, column 6"},
      {"\n {{> nope}}", "{}", "error: Missing partial \"nope\" at line 2, column 2"},
      {"{{> bad}}", "{}",
       "error: Helper \"if\" needs exactly 1 argument, got 0 in template \"bad\" at line 2, "
       "column 3"},
      {"{{> self}}", "{}",
       "error: Blocks and partials are nested deeper than 100 levels in template \"self\" at line "
       "1, column 2"},
      {"{{#*inline \"r\"}}{{> r}}{{/inline}}{{> r}}", "{}",
       "error: Blocks and partials are nested deeper than 100 levels at line 1, column 17"},
      {"{{eq 1}}", "{}",
       "error: Helper \"eq\" needs exactly 2 arguments, got 1 at line 1, column 1"},
  };
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

TEST(RendererTest, LimitsStopRunawayTemplates) {
  // Each inline partial calls the previous one twice: 2^40 calls without the limits.
  std::string doubling = "{{#*inline \"p0\"}}ab{{/inline}}";
  // Partial p_i renders p_(i-1) twice, so p40 would make 2^40 calls and emit twice that many
  // bytes. The test only asserts that some limit stops it.
  for (int i = 1; i <= 40; ++i) {
    doubling += "{{#*inline \"p" + std::to_string(i) + "\"}}{{> p" + std::to_string(i - 1) +
                "}}{{> p" + std::to_string(i - 1) + "}}{{/inline}}";
  }
  doubling += "{{> p40}}";
  Registry registry;
  // Tighter than needed for ordinary templates, so the doubling template hits a limit within a
  // test's time.
  registry.set_limits({.max_depth = 100, .max_steps = 100'000, .max_output_bytes = 1u << 20});
  const auto rendered = registry.render_template(doubling, {});
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().kind, ErrorKind::kLimitExceeded);

  // Tiny limits make each case below fail at a known tag.
  registry.set_limits({.max_depth = 100, .max_steps = 100, .max_output_bytes = 10});
  // The nested each makes 10×10 iterations and passes 100 steps inside the inner each at column
  // 15. The second case's output "12345678910" reaches 11 bytes on the last item, which is more
  // than 10; the reported position is {{this}}, also at column 15.
  const RenderCase cases[] = {
      {"{{#each list}}{{#each ../list}}{{/each}}{{/each}}",
       R"({"list": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]})",
       "error: Rendering takes more than 100 steps at line 1, column 15"},
      {"{{#each list}}{{this}}{{/each}}", R"({"list": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]})",
       "error: Rendered output exceeds 10 bytes at line 1, column 15"},
  };
  for (const RenderCase& test_case : cases) expect_renders(registry, test_case);
}

}  // namespace
}  // namespace handlebars
