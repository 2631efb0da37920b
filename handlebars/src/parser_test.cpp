/*
 * Tests the parser through Google Test, mostly with parse() and with Template::compile for error
 * text. The tests check the shape of paths, the arguments of calls, else-if chains and inline
 * partial indices. They also check exact error messages with line and column, and the nesting
 * limit. The helpers only_statement and mustache_path pull the single statement or path out of a
 * template and record a failure rather than crash when the shape is wrong.
 */
#include "handlebars/src/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "handlebars/src/template.h"

namespace handlebars::detail {
namespace {

// The single statement of a template that must parse.
Statement only_statement(std::string_view text) {
  auto program = parse(text);
  // The message is streamed only when the expectation fails, which is when program holds an error.
  EXPECT_TRUE(program) << program.error().message;
  if (!program || program->body.size() != 1) {
    ADD_FAILURE() << "expected one statement in " << text;
    // Returning an empty CommentStatement lets callers' get_if find no mustache, so the test fails
    // on its own expectations rather than throwing.
    return CommentStatement{};
  }
  return std::move(program->body.front());
}

PathExpression mustache_path(std::string_view text) {
  const Statement statement = only_statement(text);
  const auto* mustache = std::get_if<MustacheStatement>(&statement);
  // For a statement that is not a mustache, the result is an empty path, which makes every field
  // comparison fail.
  return mustache != nullptr ? mustache->call.name : PathExpression{};
}

TEST(ParserTest, PathsKeepTheirSegmentsDepthAndKind) {
  struct Case {
    std::string_view text;
    std::vector<std::string> parts;
    std::size_t depth;
    bool data;
    bool scoped;
    bool simple;
  };
  // Each row gives the text with its expected parts, depth, data, scoped and is_simple. Bracketed
  // segments are plain names here, literal names become single-part paths, and a leading "@" sets
  // data without scoped.
  const Case cases[] = {
      {"{{a}}", {"a"}, 0, false, false, true},
      {"{{a.b/c}}", {"a", "b", "c"}, 0, false, false, false},
      {"{{this}}", {}, 0, false, true, false},
      {"{{.}}", {}, 0, false, true, false},
      {"{{this.a}}", {"a"}, 0, false, true, false},
      {"{{./a}}", {"a"}, 0, false, true, false},
      {"{{../../a.b}}", {"a", "b"}, 2, false, true, false},
      {"{{[this]}}", {"this"}, 0, false, false, true},
      {"{{a.[0].[b.c]}}", {"a", "0", "b.c"}, 0, false, false, false},
      {"{{@root.a}}", {"root", "a"}, 0, true, false, false},
      {"{{@../index}}", {"index"}, 1, true, false, false},
      {"{{\"quoted\"}}", {"quoted"}, 0, false, false, true},
      {"{{42}}", {"42"}, 0, false, false, true},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.text);
    const PathExpression path = mustache_path(test_case.text);
    EXPECT_EQ(path.parts, test_case.parts);
    EXPECT_EQ(path.depth, test_case.depth);
    EXPECT_EQ(path.data, test_case.data);
    EXPECT_EQ(path.scoped, test_case.scoped);
    EXPECT_EQ(path.is_simple(), test_case.simple);
  }
}

TEST(ParserTest, CallsHoldParamsHashAndSubexpressions) {
  // The five positional arguments cover a path, a string, a double, null and a subexpression. The
  // hash arguments show that a value may be a literal or a subexpression.
  const Statement statement = only_statement("{{f a \"s\" 1.5 null (g b) k=true k2=(h)}}");
  const auto& call = std::get<MustacheStatement>(statement).call;
  ASSERT_EQ(call.params.size(), 5u);
  EXPECT_EQ(std::get<PathExpression>(call.params[0]).original, "a");
  EXPECT_EQ(std::get<LiteralExpression>(call.params[1]).value, "s");
  EXPECT_EQ(std::get<LiteralExpression>(call.params[2]).value, 1.5);
  EXPECT_TRUE(std::get<LiteralExpression>(call.params[3]).value.is_null());
  const auto& sub = std::get<std::unique_ptr<const SubExpression>>(call.params[4]);
  EXPECT_EQ(sub->call.name.original, "g");
  ASSERT_EQ(call.hash.size(), 2u);
  EXPECT_EQ(call.hash[0].key, "k");
  EXPECT_EQ(std::get<LiteralExpression>(call.hash[0].value).value, true);
  EXPECT_EQ(call.hash[1].key, "k2");
}

TEST(ParserTest, ElseIfChainsNestBlocksInTheInverse) {
  // The else-if link carries its own block parameters, and the final else body becomes the link's
  // inverse, not the outer block's.
  const Statement statement = only_statement("{{#if a}}A{{else if b as |x|}}B{{else}}C{{/if}}");
  const auto& block = std::get<BlockStatement>(statement);
  ASSERT_TRUE(block.inverse);
  EXPECT_TRUE(block.inverse->chained);
  const auto& link = std::get<BlockStatement>(block.inverse->body.at(0));
  EXPECT_EQ(link.call.name.original, "if");
  EXPECT_EQ(link.block_params, std::vector<std::string>{"x"});
  ASSERT_TRUE(link.inverse);
  EXPECT_EQ(std::get<ContentStatement>(link.inverse->body.at(0)).value, "C");
}

TEST(ParserTest, InlinePartialsAreIndexedByTheirProgram) {
  // Content "x" is at index 0 and "y" at index 2, so the inline partial blocks sit at indices 1
  // and 3.
  auto program = parse("x{{#*inline \"a\"}}A{{/inline}}y{{#*inline \"b\"}}B{{/inline}}");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->inline_partials, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(std::get<BlockStatement>(program->body[3]).inline_partial_name, "b");
}

TEST(ParserTest, SyntaxErrorsNameTheProblemLineAndColumn) {
  // Line and column are both 1-based. The last case expects column 2 for the text after "é", so
  // the column counts that two-byte character as one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{{#if a}}x", "Unclosed block \"if\" at line 1, column 1"},
      {"{{#if a}}\n  x{{/each}}", "Block \"if\" is closed by \"/each\" at line 2, column 4"},
      {"a\n{{/if}}", "Closing tag \"{{/if}}\" without an open block at line 2, column 1"},
      {"{{else}}", "\"{{else}}\" outside a block at line 1, column 1"},
      {"{{#if a}}{{else}}{{else}}{{/if}}",
       "Unexpected \"{{else}}\" after \"else\" at line 1, column 18"},
      {"{{}}", "Expected a name but found \"}}\" at line 1, column 3"},
      {"{{a/../b}}", "Invalid path: a/.. at line 1, column 3"},
      {"{{a.this}}", "Invalid path: a.this at line 1, column 3"},
      {"{{@.}}", "Invalid path: @. at line 1, column 3"},
      {"{{#each l}}{{@..}}{{/each}}", "Invalid path: @.. at line 1, column 14"},
      {"{{f k=1 p}}", "Positional argument after hash arguments at line 1, column 9"},
      {"{{f (g}}", "Expected \")\" but found \"}}\" at line 1, column 7"},
      {"{{f as |x|}}", "Block parameters are only allowed on blocks at line 1, column 5"},
      {"{{#each l as ||}}{{/each}}", "Expected block parameter names at line 1, column 11"},
      {"{{> a b c}}", "A partial takes at most one context argument at line 1, column 1"},
      {"{{> }}", "Expected a partial name but found \"}}\" at line 1, column 5"},
      {"{{#> layout}}{{/layout}}", "Partial blocks are not supported at line 1, column 1"},
      {"{{* deco}}", "Decorators are not supported at line 1, column 1"},
      {"{{#*inline}}{{/inline}}",
       "An inline partial needs exactly one argument: its name as a string at line 1, column 1"},
      {"{{#*other \"x\"}}{{/other}}", "Unknown decorator \"other\" at line 1, column 1"},
      {"{{{{raw}}}}x{{{{/other}}}}",
       "Raw block \"raw\" is closed by \"/other\" at line 1, column 13"},
      {"é{{!", "Unclosed comment at line 1, column 2"},
  };
  for (const auto& [text, expected] : cases) {
    const auto compiled = Template::compile(text);
    ASSERT_FALSE(compiled) << text;
    EXPECT_EQ(compiled.error().kind, ErrorKind::kSyntax);
    EXPECT_EQ(compiled.error().to_string(), expected) << text;
  }
}

TEST(ParserTest, RejectsNestingBeyondTheLimit) {
  std::string blocks;
  std::string subexpressions = "{{f ";
  // The loop runs kMaxNestingDepth + 1 times, giving 101 nested blocks and 101 subexpressions, one
  // level past the limit.
  for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) {
    blocks = "{{#if a}}" + blocks + "{{/if}}";
    subexpressions += "(f ";
  }
  subexpressions += std::string(kMaxNestingDepth + 1, ')') + "}}";
  EXPECT_EQ(parse(blocks).error().message, "Blocks are nested too deeply");
  EXPECT_EQ(parse(subexpressions).error().message, "Subexpressions are nested too deeply");

  std::string deep_but_allowed;
  // Builds 99 nested blocks, which stay under the limit.
  for (std::size_t i = 1; i < kMaxNestingDepth; ++i) {
    deep_but_allowed = "{{#if a}}" + deep_but_allowed + "{{/if}}";
  }
  EXPECT_TRUE(parse(deep_but_allowed));
  // Tens of thousands of unclosed blocks fail cleanly instead of exhausting the stack.
  std::string many;
  // The guard fails at the 101st opener, so recursion stops there whatever the count of openers
  // that follow.
  for (int i = 0; i < 20000; ++i) many += "{{#if a}}";
  EXPECT_FALSE(parse(many));
}

}  // namespace
}  // namespace handlebars::detail
