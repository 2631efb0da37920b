/*
 * Tests parse_options through a helper that puts a program name before the given arguments and
 * passes fixed default paths. The tests check the defaults, how lists are sorted and deduplicated,
 * the --quick override and the options for a running server. They also check that usage errors end
 * with status 2 and a reason, and that --help ends with status 0. Each test reads either the
 * parsed LoadOptions or the OptionsExit on the error side of the returned expected.
 */
#include "bench/load/load_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace krondo::load {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::expected<LoadOptions, OptionsExit> parse(std::vector<const char*> arguments) {
  // argv[0] is the program name, so one is put in front; the vector is taken by value, so the
  // caller's list is not changed.
  arguments.insert(arguments.begin(), "krondo_load");
  // "/k" and "/b" are the default krondod and baseline paths, so the tests can see whether they
  // come through.
  return parse_options(static_cast<int>(arguments.size()), arguments.data(), "/k", "/b");
}

TEST(LoadOptions, DefaultsMeasureEverythingAgainstTheBuiltPrograms) {
  const auto options = parse({});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->krondod_path, "/k");
  EXPECT_EQ(options->baseline_path, "/b");
  EXPECT_THAT(options->scenarios, ElementsAre(Scenario::Idle, Scenario::Fanout, Scenario::Update));
  EXPECT_THAT(options->agents, ElementsAre(10, 100, 1000));
  EXPECT_EQ(options->address, std::nullopt);
}

TEST(LoadOptions, ListsAreSortedAndScenariosRunIdleFirst) {
  // Duplicates collapse and values are sorted: "100,10,100" gives 10 then 100, and "update,idle"
  // gives idle then update.
  const auto options = parse({"--agents", "100,10,100", "--scenario", "update,idle"});
  ASSERT_TRUE(options);
  EXPECT_THAT(options->agents, ElementsAre(10, 100));
  EXPECT_THAT(options->scenarios, ElementsAre(Scenario::Idle, Scenario::Update));
}

TEST(LoadOptions, TheUpdateMaskIsTheWorkloadsOrEmpty) {
  EXPECT_TRUE(parse({})->masked_update);
  EXPECT_FALSE(parse({"--update-mask", "empty"})->masked_update);
}

TEST(LoadOptions, QuickOverridesTheSizes) {
  // --quick wins even though --agents 500 comes after it: agents become 3, workloads 20 and
  // repetitions 3.
  const auto options = parse({"--quick", "--agents", "500"});
  ASSERT_TRUE(options);
  EXPECT_THAT(options->agents, ElementsAre(3));
  EXPECT_THAT(options->workloads, ElementsAre(20));
  EXPECT_EQ(options->repetitions, 3u);
}

TEST(LoadOptions, ARunningServerIsMeasuredWithItsPid) {
  // --pid is accepted here because --address comes with it; --pid alone is one of the usage errors
  // below.
  const auto options = parse({"--address", "127.0.0.1:25551", "--pid", "42"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->address, "127.0.0.1:25551");
  EXPECT_EQ(options->pid, 42);
}

struct UsageErrorCase {
  std::vector<const char*> arguments;
  const char* message_part;
};

class LoadOptionsUsageErrors : public ::testing::TestWithParam<UsageErrorCase> {};

TEST_P(LoadOptionsUsageErrors, EndWithStatusTwoAndSayWhy) {
  const auto options = parse(GetParam().arguments);
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error().status, 2);
  EXPECT_THAT(options.error().text, HasSubstr(GetParam().message_part));
}

// Each case pairs its arguments with a piece of text that the error message must contain, such as
// the option's name or the expected form.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadOptionsUsageErrors,
    ::testing::Values(UsageErrorCase{{"--scenario", "everything"}, "--scenario"},
                      // One connection has nobody to forward to.
                      UsageErrorCase{{"--agents", "1"}, "--agents"},
                      UsageErrorCase{{"--repetitions", "0"}, "--repetitions"},
                      UsageErrorCase{{"--pid", "42"}, "--address"},
                      UsageErrorCase{{"--address", "localhost"}, "HOST:PORT"},
                      UsageErrorCase{{"--update-mask", "desiredState"}, "--update-mask"},
                      UsageErrorCase{{"--frobnicate"}, "frobnicate"}));

// --help also returns on the error side of the expected, but with status 0 and the usage text,
// which mentions --burst.
TEST(LoadOptions, HelpEndsWithStatusZero) {
  const auto options = parse({"--help"});
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error().status, 0);
  EXPECT_THAT(options.error().text, HasSubstr("--burst"));
}

}  // namespace
}  // namespace krondo::load
