// Runs the built handlebars-render as a process and checks its output, errors and exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace handlebars {
namespace {

// The result of one run: the exit code, or -1 when the process did not exit normally, plus
// everything written to standard output and standard error.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built tool through the shell, passing all of its input and output through files in a
// folder that belongs to one test.
class HandlebarsRenderTest : public ::testing::Test {
 protected:
  // The folder is named after the test and emptied first, so output left by an earlier run of the
  // same test cannot be read back as this run's stdout or stderr.
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(::testing::TempDir()) / "handlebars_render" / test->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }

  // Writes a file into the test's folder and returns its path.
  std::string write(std::string_view name, std::string_view text) const {
    // The temporary stream is destroyed, and so flushed and closed, at the end of the next
    // statement, before the path is handed to the tool; binary mode keeps the bytes as written.
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Single-quotes an argument for the shell and writes each quote inside it as `'\''` (close,
  // escaped quote, reopen), so an argument such as it's becomes 'it'\''s' and reaches the tool
  // unchanged.
  static std::string quoted(std::string_view argument) {
    std::string text = "'";
    for (const char c : argument) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
  }

  // Standard input always comes from a file, even an empty one, so the tool reads an empty stream
  // instead of waiting on the terminal.
  Outcome run(const std::vector<std::string>& arguments, std::string_view input = "") const {
    std::string command = quoted(HANDLEBARS_RENDER_PATH);
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    const std::string in = write("stdin", input);
    command += " < " + quoted(in) + " > " + quoted((dir_ / "stdout").string()) + " 2> " +
               quoted((dir_ / "stderr").string());
    // std::system returns a wait status; WIFEXITED and WEXITSTATUS extract the exit code, and a
    // run ended by a signal is recorded as -1.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(dir_ / "stdout"),
            read(dir_ / "stderr")};
  }

  std::filesystem::path dir_;
};

// One template shows all the outputs at once: `{{v}}` escaped, `{{{v}}}` raw, a missing name as
// nothing, and the partial.
TEST_F(HandlebarsRenderTest, RendersWithTheChosenSettings) {
  const std::string tmpl = write("t.hbs", "{{v}}|{{{v}}}|{{missing}}|{{> item}}");
  const std::string data = write("d.json", R"({"v": "<a & b>", "name": "x"})");
  const std::string item = write("item.hbs", "<{{name}}>");

  const Outcome html = run({tmpl, data, "--partial", "item=" + item});
  EXPECT_EQ(html.status, 0) << html.err;
  EXPECT_EQ(html.out, "&lt;a &amp; b&gt;|<a & b>||<x>");
  EXPECT_EQ(html.err, "");

  // Options may follow the paths, and with `--partial=item=FILE` the option's value is everything
  // after the first `=`, which configure splits again at its own first `=`.
  const Outcome none = run({"--escape", "none", "--partial=item=" + item, tmpl, data});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "<a & b>|<a & b>||<x>");

  // Strict mode makes the missing name an error. Nothing reaches standard output, and column 17 is
  // where the name starts inside `{{missing}}`: 5 for `{{v}}`, 1 for the bar, 7 for `{{{v}}}`, 1
  // more bar, then the two braces.
  const Outcome strict = run({"--strict", "--partial", "item=" + item, tmpl, data});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err, "handlebars-render: Missing variable \"missing\" in template \"" + tmpl +
                            "\" at line 1, column 17\n");
}

TEST_F(HandlebarsRenderTest, ReadsTheDataFromStandardInput) {
  const std::string tmpl = write("t.hbs", "{{#each list}}{{this}};{{/each}}");
  // Without DATA the default path "-" applies, so both runs read their JSON from standard input.
  const Outcome absent = run({tmpl}, R"({"list": [1, "b"]})");
  EXPECT_EQ(absent.status, 0) << absent.err;
  EXPECT_EQ(absent.out, "1;b;");
  const Outcome dash = run({tmpl, "-"}, R"({"list": [2]})");
  EXPECT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out, "2;");
}

// --krondo is the config renderer's engine: strict, no escaping, the partial "indent".
TEST_F(HandlebarsRenderTest, KrondoConfigurationRendersWorkloadTemplates) {
  // The line of the partial tag holds only the tag and two spaces, so the expected text has each
  // line of conf indented by those spaces and that line's own newline dropped; `a&b` shows that
  // nothing is escaped.
  const std::string tmpl = write(
      "workload.hbs", "port: {{web.port}} {{web.host}}\nconfig:\n  {{> indent content=conf}}\n");
  const Outcome ok =
      run({"--krondo", tmpl}, R"({"web": {"port": "8080", "host": "a&b"}, "conf": "x: 1\ny: 2"})");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "port: 8080 a&b\nconfig:\n  x: 1\n  y: 2");

  // Column 22 is where `web.host` starts: 6 for `port: `, 12 for `{{web.port}}`, 1 space, then the
  // two braces.
  const Outcome missing = run({"--krondo", tmpl}, R"({"web": {"port": "1"}, "conf": ""})");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "handlebars-render: Missing variable \"web.host\" in template \"" + tmpl +
                             "\" at line 1, column 22\n");

  // The data is checked before the template is compiled, so the number at index 1 is reported by
  // its path `web.ports.[1]`, although the template never uses ports.
  const Outcome number = run({"--krondo", tmpl}, R"({"web": {"ports": ["1", 2]}})");
  EXPECT_EQ(number.status, 1);
  EXPECT_EQ(number.err,
            "handlebars-render: --krondo: the value of 'web.ports.[1]' is number, but config "
            "values are strings, arrays and objects (quote it)\n");

  const Outcome top = run({"--krondo", tmpl}, R"(["a"])");
  EXPECT_EQ(top.status, 1);
  EXPECT_EQ(top.err, "handlebars-render: --krondo: the data must be an object of config aliases\n");
}

// Each case gives the arguments, the standard input and the message expected after the program
// name. Every case exits with 1 and writes nothing to standard output.
TEST_F(HandlebarsRenderTest, FailuresNameTheProblem) {
  const std::string good = write("good.hbs", "{{x}}");
  const std::string bad = write("bad.hbs", "line\n  {{#if x}}");
  const std::string broken_partial = write("p.hbs", "{{/if}}");
  const std::string missing = (dir_ / "nope.hbs").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string err;
  };
  // The first two cases fail on the template, the third on the DATA file. The broken partial is
  // named by its partial name p, not by its file, and it fails before the template is even read,
  // since partials are registered first.
  const Case cases[] = {
      {{bad}, "{}", "Unclosed block \"if\" in template \"" + bad + "\" at line 2, column 3"},
      {{missing}, "{}", "cannot read '" + missing + "': No such file or directory"},
      {{good, missing}, "", "cannot read '" + missing + "': No such file or directory"},
      {{good},
       "{\"x\": }",
       "invalid JSON data in standard input: parse error at line 1, column 7: syntax error while "
       "parsing value - unexpected '}'; expected '[', '{', or a literal"},
      {{"--partial", "p=" + broken_partial, good},
       "{}",
       "Closing tag \"{{/if}}\" without an open block in template \"p\" at line 1, column 1"},
      {{"--partial", "p", good}, "{}", "--partial expects NAME=FILE, got 'p'"},
  };
  for (const Case& test_case : cases) {
    // Labels each failure with the first argument of its case.
    SCOPED_TRACE(test_case.arguments.front());
    const Outcome outcome = run(test_case.arguments, test_case.input);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "handlebars-render: " + test_case.err + "\n");
  }
}

// Each list is a usage error that exits with 2 before any file is read: no template, --krondo with
// an option it excludes, an escape other than html or none, or an unknown option.
TEST_F(HandlebarsRenderTest, UsageErrorsExitWithStatusTwo) {
  const std::string tmpl = write("t.hbs", "x");
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"--krondo", "--strict", tmpl},
                                             {"--krondo", "--partial", "a=b", tmpl},
                                             {"--escape", "xml", tmpl},
                                             {"--unknown", tmpl}}) {
    std::string command;
    for (const std::string& argument : arguments) command += argument + " ";
    SCOPED_TRACE(command);
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err, "");
  }
  // --help takes the same parse-error path, but app.exit returns 0 for it and the help text goes
  // to standard output.
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--krondo"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace handlebars
