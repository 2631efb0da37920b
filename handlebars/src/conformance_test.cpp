// Runs the Mustache conformance suite (the JSON files in HANDLEBARS_CONFORMANCE_DIR, a copy kept in
// handlebars/testdata/mustache-spec) through the engine, configured as the config renderer uses it:
// strict mode, no escaping. Handlebars is not Mustache: the files and tests that cannot pass by
// design are listed below with their reasons, and every other test must pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "handlebars/src/registry.h"

namespace handlebars {
namespace {

const std::filesystem::path kSuiteDir = HANDLEBARS_CONFORMANCE_DIR;

// The files that are run.
const char* const kSuiteFiles[] = {"comments.json", "interpolation.json", "inverted.json",
                                   "partials.json", "sections.json"};

// Files of the suite that are not copied, so not run.
struct SkippedFile {
  std::string_view file;
  std::string_view reason;
};
constexpr SkippedFile kSkippedFiles[] = {
    {"delimiters.json", "set-delimiter tags such as {{=<% %>=}} are not Handlebars syntax"},
    {"~lambdas.json", "lambdas need functions of the host language"},
    {"~dynamic-names.json", "optional module; dynamic partial names {{>*name}} are not our syntax"},
    {"~inheritance.json", "optional module; template inheritance is not Handlebars syntax"},
};

// The tests that cannot pass by design, with their reasons (the keys of not-applicable.json):
//   escaping           expects HTML escaping; the engine here writes values unchanged
//   strict             expects a missing name to render empty; strict mode makes it an error
//   sections           uses a Mustache section {{#name}} or {{^name}} on a data name; a block must
//                      name a helper and {{^}} is only else inside a block
//   implicit-iterator  uses {{.}} for the current value, some with top-level data that is no object
//   context-stack      needs Mustache's implicit lookup in enclosing contexts (we need ../)
//   missing-partial    expects an unknown partial to render empty; the engine fails
//   indent-output      Mustache indents the partial's template lines; we indent every output line,
//                      lines inside an interpolated value included (the point of "indent")
struct SkippedTest {
  std::string file;
  std::string name;
  std::set<std::string> reasons;
  bool operator==(const SkippedTest&) const = default;
  auto operator<=>(const SkippedTest&) const = default;
};
const std::vector<SkippedTest> kSkippedTests = {
    {"interpolation.json", "HTML Escaping", {"escaping"}},
    {"interpolation.json", "Basic Context Miss Interpolation", {"strict"}},
    {"interpolation.json", "Triple Mustache Context Miss Interpolation", {"strict"}},
    {"interpolation.json", "Ampersand Context Miss Interpolation", {"strict"}},
    {"interpolation.json", "Dotted Names - Broken Chains", {"strict"}},
    {"interpolation.json", "Dotted Names - Broken Chain Resolution", {"strict"}},
    {"interpolation.json", "Dotted Names are never single keys", {"strict"}},
    {"interpolation.json", "Dotted Names - Basic Interpolation", {"sections"}},
    {"interpolation.json", "Dotted Names - Triple Mustache Interpolation", {"sections"}},
    {"interpolation.json", "Dotted Names - Ampersand Interpolation", {"sections"}},
    {"interpolation.json", "Dotted Names - Initial Resolution", {"sections"}},
    {"interpolation.json", "Dotted Names - Context Precedence", {"sections", "strict"}},
    {"interpolation.json", "Implicit Iterators - Basic Interpolation", {"implicit-iterator"}},
    {"interpolation.json", "Implicit Iterators - Triple Mustache", {"implicit-iterator"}},
    {"interpolation.json", "Implicit Iterators - Ampersand", {"implicit-iterator"}},
    {"interpolation.json",
     "Implicit Iterators - Basic Integer Interpolation",
     {"implicit-iterator"}},
    {"interpolation.json", "Implicit Iterators - HTML Escaping", {"implicit-iterator", "escaping"}},
    {"partials.json", "Failed Lookup", {"missing-partial"}},
    {"partials.json", "Recursion", {"sections"}},
    {"partials.json", "Standalone Indentation", {"indent-output"}},
    {"sections.json", "Truthy", {"sections"}},
    {"sections.json", "Falsey", {"sections"}},
    {"sections.json", "Null is falsey", {"sections"}},
    {"sections.json", "Context", {"sections"}},
    {"sections.json", "Parent contexts", {"sections", "context-stack"}},
    {"sections.json", "Variable test", {"sections", "implicit-iterator", "context-stack"}},
    {"sections.json", "List Contexts", {"sections", "context-stack"}},
    {"sections.json", "Deeply Nested Contexts", {"sections", "implicit-iterator", "context-stack"}},
    {"sections.json", "List", {"sections"}},
    {"sections.json", "Empty List", {"sections"}},
    {"sections.json", "Doubled", {"sections"}},
    {"sections.json", "Nested (Truthy)", {"sections"}},
    {"sections.json", "Nested (Falsey)", {"sections"}},
    {"sections.json", "Context Misses", {"sections", "strict"}},
    {"sections.json", "Implicit Iterator - String", {"sections", "implicit-iterator"}},
    {"sections.json", "Implicit Iterator - Integer", {"sections", "implicit-iterator"}},
    {"sections.json", "Implicit Iterator - Decimal", {"sections", "implicit-iterator"}},
    {"sections.json", "Implicit Iterator - Array", {"sections", "implicit-iterator"}},
    {"sections.json",
     "Implicit Iterator - HTML Escaping",
     {"sections", "implicit-iterator", "escaping"}},
    {"sections.json", "Implicit Iterator - Triple mustache", {"sections", "implicit-iterator"}},
    {"sections.json", "Implicit Iterator - Ampersand", {"sections", "implicit-iterator"}},
    {"sections.json", "Implicit Iterator - Root-level", {"sections", "implicit-iterator"}},
    {"sections.json", "Dotted Names - Truthy", {"sections"}},
    {"sections.json", "Dotted Names - Falsey", {"sections"}},
    {"sections.json", "Dotted Names - Broken Chains", {"sections", "strict"}},
    {"sections.json", "Surrounding Whitespace", {"sections"}},
    {"sections.json", "Internal Whitespace", {"sections"}},
    {"sections.json", "Indented Inline Sections", {"sections"}},
    {"sections.json", "Standalone Lines", {"sections"}},
    {"sections.json", "Indented Standalone Lines", {"sections"}},
    {"sections.json", "Standalone Line Endings", {"sections"}},
    {"sections.json", "Standalone Without Previous Line", {"sections"}},
    {"sections.json", "Standalone Without Newline", {"sections"}},
    {"sections.json", "Padding", {"sections"}},
    {"inverted.json", "Falsey", {"sections"}},
    {"inverted.json", "Truthy", {"sections"}},
    {"inverted.json", "Null is falsey", {"sections"}},
    {"inverted.json", "Context", {"sections"}},
    {"inverted.json", "List", {"sections"}},
    {"inverted.json", "Empty List", {"sections"}},
    {"inverted.json", "Doubled", {"sections"}},
    {"inverted.json", "Nested (Falsey)", {"sections"}},
    {"inverted.json", "Nested (Truthy)", {"sections"}},
    {"inverted.json", "Context Misses", {"sections", "strict"}},
    {"inverted.json", "Dotted Names - Truthy", {"sections"}},
    {"inverted.json", "Dotted Names - Falsey", {"sections"}},
    {"inverted.json", "Dotted Names - Broken Chains", {"sections", "strict"}},
    {"inverted.json", "Surrounding Whitespace", {"sections"}},
    {"inverted.json", "Internal Whitespace", {"sections"}},
    {"inverted.json", "Indented Inline Sections", {"sections"}},
    {"inverted.json", "Standalone Lines", {"sections"}},
    {"inverted.json", "Standalone Indented Lines", {"sections"}},
    {"inverted.json", "Standalone Line Endings", {"sections"}},
    {"inverted.json", "Standalone Without Previous Line", {"sections"}},
    {"inverted.json", "Standalone Without Newline", {"sections"}},
    {"inverted.json", "Padding", {"sections"}},
};

nlohmann::json load(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return nlohmann::json::parse(file);
}

struct SuiteTest {
  std::string file;
  nlohmann::json test;
  std::set<std::string> skip_reasons;  // empty for a test that must pass
};

std::vector<SuiteTest> load_suite() {
  std::vector<SuiteTest> tests;
  for (const char* file : kSuiteFiles) {
    const nlohmann::json suite_file = load(kSuiteDir / file);
    for (const nlohmann::json& test : suite_file.at("tests")) {
      SuiteTest suite_test{file, test, {}};
      const std::string name = test.at("name");
      for (const SkippedTest& skipped : kSkippedTests) {
        if (skipped.file == file && skipped.name == name) suite_test.skip_reasons = skipped.reasons;
      }
      tests.push_back(std::move(suite_test));
    }
  }
  return tests;
}

void configure_like_the_config_renderer(Registry& registry) {
  registry.set_strict_mode(true);
  registry.set_escape_function(no_escape);
}

// Renders the test's template with its data and partials on a registry set up by `configure`.
void expect_passes(const SuiteTest& suite_test, const std::function<void(Registry&)>& configure) {
  const nlohmann::json& test = suite_test.test;
  SCOPED_TRACE(suite_test.file + ": " + test.at("name").get<std::string>());
  Registry registry;
  configure(registry);
  const nlohmann::json partials = test.value("partials", nlohmann::json::object());
  for (const auto& [name, text] : partials.items()) {
    const auto registered = registry.register_partial(name, text.get<std::string>());
    ASSERT_TRUE(registered) << registered.error().to_string();
  }
  const auto rendered =
      registry.render_template(test.at("template").get<std::string>(), test.at("data"));
  ASSERT_TRUE(rendered) << rendered.error().to_string();
  EXPECT_EQ(*rendered, test.at("expected").get<std::string>());
}

class ConformanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::filesystem::is_directory(kSuiteDir))
        << "conformance suite not found in " << kSuiteDir;
    suite_ = load_suite();
  }
  static std::vector<SuiteTest> suite_;
};
std::vector<SuiteTest> ConformanceTest::suite_;

TEST_F(ConformanceTest, ApplicableTestsPassAsTheConfigRendererIsConfigured) {
  std::size_t applicable = 0;
  for (const SuiteTest& test : suite_) {
    if (!test.skip_reasons.empty()) continue;
    ++applicable;
    expect_passes(test, configure_like_the_config_renderer);
  }
  EXPECT_EQ(applicable, 46u);  // as the suite's README counts them
}

TEST_F(ConformanceTest, ApplicableTestsPassWithDefaultSettings) {
  for (const SuiteTest& test : suite_) {
    if (test.skip_reasons.empty()) expect_passes(test, [](Registry&) {});
  }
}

// Tests skipped only because they expect escaping, no strict mode or `{{.}}` pass with the default
// settings, which escape and are not strict: those are settings, not differences of the engine.
TEST_F(ConformanceTest, TestsSkippedForSettingsPassWithDefaultSettings) {
  const std::set<std::string> settings = {"escaping", "implicit-iterator", "strict"};
  for (const SuiteTest& test : suite_) {
    const auto& reasons = test.skip_reasons;
    if (reasons.empty() ||
        !std::includes(settings.begin(), settings.end(), reasons.begin(), reasons.end())) {
      continue;
    }
    expect_passes(test, [](Registry&) {});
  }
}

// The list above and the suite's not-applicable.json name the same tests for the same reasons,
// and every file in the folder is either run or is that list.
TEST_F(ConformanceTest, SkippedTestsAndFilesAreExactlyTheListedOnes) {
  const nlohmann::json not_applicable = load(kSuiteDir / "not-applicable.json");
  std::vector<SkippedTest> listed;
  for (const auto& [file, tests] : not_applicable.items()) {
    if (file == "reasons") continue;
    for (const auto& [name, reasons] : tests.items()) {
      listed.push_back({file, name, reasons.get<std::set<std::string>>()});
      for (const std::string& reason : listed.back().reasons) {
        EXPECT_TRUE(not_applicable.at("reasons").contains(reason)) << reason;
      }
    }
  }
  std::vector<SkippedTest> expected = kSkippedTests;
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(listed == expected);

  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(kSuiteDir)) {
    if (entry.path().extension() == ".json") files.insert(entry.path().filename().string());
  }
  std::set<std::string> known(std::begin(kSuiteFiles), std::end(kSuiteFiles));
  known.insert("not-applicable.json");
  EXPECT_EQ(files, known);
  for (const SkippedFile& skipped : kSkippedFiles) {
    EXPECT_FALSE(files.contains(std::string(skipped.file)))
        << skipped.file << ": " << skipped.reason;
  }
}

}  // namespace
}  // namespace handlebars
