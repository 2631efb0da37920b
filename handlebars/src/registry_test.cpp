/*
 * Exercises a Registry end to end through rendered output. It checks what a helper receives
 * (parameters, hash, context, block flags) and how user block helpers render their bodies with
 * data variables and block parameters. It also checks how helper failures and exceptions become
 * positioned errors, and that registered helpers override built-in ones. The remaining cases cover
 * strict-mode handling of missing arguments, partial compilation and replacement, rendering one
 * compiled template concurrently from a const Registry, and the escape and log functions.
 * render_or_error turns a failed render into "error: " followed by the message.
 */
#include "handlebars/src/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "handlebars/src/test_support.h"

namespace handlebars {
namespace {

using testing::render_or_error;

// Writes what a helper was called with, to check what helpers receive.
HelperResult describe_call(const HelperCall& call) {
  // Output shape: the name, each parameter dumped as JSON and followed by ';', each hash pair as
  // key=value;, then " this=" with the context and the block and inverse flags, all inside
  // parentheses.
  std::string out = std::string(call.name()) + "(";
  for (std::size_t i = 0; i < call.param_count(); ++i) out += call.param(i).dump() + ";";
  for (const HashArgument& argument : call.hash()) {
    out += std::string(argument.key) + "=" + argument.value->dump() + ";";
  }
  out += " this=" + call.context().dump();
  out += call.has_block() ? " block" : "";
  out += call.has_inverse() ? " inverse" : "";
  return out + ")";
}

TEST(RegistryTest, HelpersReceiveArgumentsContextAndBlocks) {
  Registry registry;
  registry.register_helper("describe", describe_call);
  const auto data = R"({"a": {"b": 1}, "s": "x"})";
  // The inner (describe) has no arguments and runs first. Its string result becomes the third
  // parameter, which is why its quotes appear escaped in the dump. a.b resolves to 1, and k=s
  // resolves to "x".
  EXPECT_EQ(render_or_error(registry, "{{{describe a.b \"lit\" (describe) k=s}}}", data),
            "describe(1;\"lit\";\"describe( this={\\\"a\\\":{\\\"b\\\":1},\\\"s\\\":\\\"x\\\"})\";"
            "k=\"x\"; this={\"a\":{\"b\":1},\"s\":\"x\"})");
  // Inside {{#with a}} the context is the object under "a", so the helper sees this={"b":1}.
  EXPECT_EQ(render_or_error(registry, "{{#with a}}{{{describe}}}{{/with}}", data),
            "describe( this={\"b\":1})");
  // Outside strict mode the missing path arrives as null, and the block flags show both a body and
  // an {{else}} body.
  EXPECT_EQ(render_or_error(registry, "{{#describe missing}}x{{else}}y{{/describe}}", data),
            "describe(null; this={\"a\":{\"b\":1},\"s\":\"x\"} block inverse)");
}

// {{#repeat n as |i|}}: renders its block n times with @index and a block parameter.
HelperResult repeat(const HelperCall& call) {
  const auto count = call.param(0).get<std::size_t>();
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // The block parameter counts from 1 while @index counts from 0, which gives the "0:1" pairs
    // below.
    const nlohmann::json number = i + 1;
    // The parameter array holds a pointer to number, so both must stay alive until render_block
    // returns.
    const nlohmann::json* params[] = {&number};
    auto text = call.render_block(call.context(), {.index = i,
                                                   .key = nullptr,
                                                   .first = i == 0,
                                                   .last = i + 1 == count,
                                                   .block_params = params});
    if (!text) return std::unexpected(text.error());
    out += *text;
  }
  // The inverse body renders only when the block rendered zero times.
  if (count > 0) return out;
  auto inverse = call.render_inverse(call.context());
  if (!inverse) return std::unexpected(inverse.error());
  return *inverse;
}

TEST(RegistryTest, UserBlockHelpersRenderTheirBodies) {
  Registry registry;
  registry.register_helper("repeat", repeat);
  EXPECT_EQ(render_or_error(registry,
                            "{{#repeat 3 as |n|}}{{@index}}:{{n}}:{{x}}{{#if @last}}.{{/if}} "
                            "{{/repeat}}",
                            R"({"x": "X"})"),
            "0:1:X 1:2:X 2:3:X. ");
  EXPECT_EQ(render_or_error(registry, "{{#repeat 0}}x{{else}}none{{/repeat}}"), "none");
  // Outside strict mode a missing path inside the body renders as an empty string.
  EXPECT_EQ(render_or_error(registry, "{{#repeat 1}}{{missing.x}}{{/repeat}}"), "");
  registry.set_strict_mode(true);
  EXPECT_EQ(render_or_error(registry, "{{#repeat 1}}\n {{missing.x}}{{/repeat}}"),
            "error: Missing variable \"missing.x\" at line 2, column 4");
}

TEST(RegistryTest, HelperFailuresBecomeErrorsAtTheCall) {
  Registry registry;
  registry.register_helper("fail", [](const HelperCall&) -> HelperResult {
    return std::unexpected(helper_error("it broke"));
  });
  registry.register_helper("throw", [](const HelperCall& call) -> HelperResult {
    // nlohmann's get<std::string> throws on a number; the test expects that exception to come back
    // as an error, not to propagate.
    return call.param(0).get<std::string>();  // throws for a number
  });
  // A helper error without a position gets the call's position: "ab " fills columns 1 to 3, so the
  // opening braces sit at column 4.
  EXPECT_EQ(render_or_error(registry, "ab {{fail}}"), "error: it broke at line 1, column 4");
  const auto thrown = registry.render_template("{{throw 1}}", {});
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(thrown.error().message.starts_with("Rendering failed: ")) << thrown.error().message;
}

TEST(RegistryTest, RegisteredHelpersReplaceBuiltinOnes) {
  Registry registry;
  // A registered "if" shadows the built-in one, while the other built-ins such as "each" remain.
  // Unknown names give nullptr.
  registry.register_helper("if", [](const HelperCall&) -> HelperResult { return "mine"; });
  EXPECT_EQ(render_or_error(registry, "{{#if true}}x{{/if}}"), "mine");
  EXPECT_NE(registry.helper("each"), nullptr);
  EXPECT_EQ(registry.helper("nope"), nullptr);
}

// Strict mode: a helper of our own fails on a missing argument unless registered to take it.
TEST(RegistryTest, HelpersChooseWhatStrictModeDoesWithMissingArguments) {
  Registry registry;
  registry.set_strict_mode(true);
  const auto is_null = [](const HelperCall& call) -> HelperResult {
    return call.param(0).is_null() && call.hash_value("h")->is_null();
  };
  registry.register_helper("fails", is_null);
  registry.register_helper("null", is_null, MissingArgument::kNull);
  registry.register_helper("else", is_null, MissingArgument::kNullWithInverse);
  // With the default setting, the missing parameter fails at its own column: "{{fails " takes 8
  // characters, so "nope" starts at column 9.
  EXPECT_EQ(render_or_error(registry, "{{fails nope h=1}}"),
            "error: Missing variable \"nope\" at line 1, column 9");
  // kNull tolerates missing values in both parameters and hash values, including deeper paths
  // under a missing name.
  EXPECT_EQ(render_or_error(registry, "{{null nope h=nope.deeper}}"), "true");
  // kNullWithInverse tolerates missing arguments only when the block has an {{else}} body; without
  // one, strict mode still fails.
  EXPECT_EQ(render_or_error(registry, "{{#else nope h=1}}{{/else}}"),
            "error: Missing variable \"nope\" at line 1, column 9");
  EXPECT_EQ(render_or_error(registry, "{{#else nope h=nope}}{{else}}{{/else}}"), "true");
}

TEST(RegistryTest, PartialsCompileOnRegistration) {
  Registry registry;
  const auto bad = registry.register_partial("broken", "line\n{{#if x}}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(),
            "Unclosed block \"if\" in template \"broken\" at line 2, column 1");
  EXPECT_EQ(registry.partial("broken"), nullptr);

  ASSERT_TRUE(registry.register_partial("greet", "Hi {{name}}"));
  EXPECT_EQ(registry.render("greet", {{"name", "Ann"}}), "Hi Ann");
  // Registering the same name again replaces the earlier partial.
  ASSERT_TRUE(registry.register_partial("greet", "Bye {{name}}"));
  EXPECT_EQ(registry.render("greet", {{"name", "Ann"}}), "Bye Ann");
  // Rendering an unregistered partial by name fails with a message that has no position.
  EXPECT_EQ(registry.render("none", {}).error().to_string(), "Missing partial \"none\"");
}

TEST(RegistryTest, CompiledTemplatesRenderManyTimes) {
  const auto compiled = Template::compile("{{#each items}}{{this}},{{/each}}", "list");
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->name(), "list");
  const Registry registry;
  EXPECT_EQ(registry.render(*compiled, {{"items", {1, 2}}}), "1,2,");
  EXPECT_EQ(registry.render(*compiled, {{"items", {"a"}}}), "a,");

  // Four threads each render the shared compiled template 50 times through the const registry.
  // Each thread writes only its own slot in results.
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        results[i] = registry.render(*compiled, {{"items", {i}}}).value_or("failed");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, (std::vector<std::string>{"0,", "1,", "2,", "3,"}));
}

TEST(RegistryTest, EscapeFunctionAppliesToDoubleBracesOnly) {
  Registry registry;
  const auto data = R"({"v": "<a & b>"})";
  // The default escape function HTML-escapes double-brace output and leaves triple-brace output as
  // is.
  EXPECT_EQ(render_or_error(registry, "{{v}}|{{{v}}}", data), "&lt;a &amp; b&gt;|<a & b>");
  registry.set_escape_function(no_escape);
  EXPECT_EQ(render_or_error(registry, "{{v}}|{{{v}}}", data), "<a & b>|<a & b>");
  registry.set_escape_function([](std::string_view text) { return "[" + std::string(text) + "]"; });
  // {{&v}} is unescaped like triple braces. Non-string values are converted to text before
  // escaping, so 2 becomes "[2]".
  EXPECT_EQ(render_or_error(registry, "{{v}}|{{&v}}|{{n}}", R"({"v": "x", "n": 2})"), "[x]|x|[2]");
}

TEST(RegistryTest, LogHelperWritesToTheLogFunction) {
  Registry registry;
  std::vector<std::string> lines;
  registry.set_log_function([&](std::string_view level, std::string_view message) {
    lines.push_back(std::string(level) + ": " + std::string(message));
  });
  // log writes nothing into the output. Its parameters are joined by spaces, with objects dumped
  // as JSON, and the level defaults to "info" unless given as a hash argument.
  EXPECT_EQ(render_or_error(registry, "a{{log \"value\" v 1.5 obj}}b{{log \"x\" level=\"warn\"}}",
                            R"({"v": true, "obj": {"k": [1]}})"),
            "ab");
  EXPECT_EQ(lines, (std::vector<std::string>{"info: value true 1.5 {\"k\":[1]}", "warn: x"}));
}

}  // namespace
}  // namespace handlebars
