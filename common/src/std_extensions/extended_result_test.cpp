/*
 * Checks each exit helper. On success the value passes through. unwrap_or_exit logs and exits with
 * status 1, while the abort helpers die by SIGABRT with their text on standard error. The death
 * tests match that output against a regular expression.
 */
#include "common/src/std_extensions/extended_result.h"

#include <gtest/gtest.h>

#include <csignal>
#include <expected>
#include <optional>
#include <string>

#include "common/src/logging/log.h"

namespace krondo::common {
namespace {

// An error record with to_string, so display uses that instead of fmt; the quotes it adds nest
// inside the ones exit_with_error adds.
struct ConfigError {
  std::string text;
  std::string to_string() const { return "ConfigError: '" + text + "'"; }
};

// Called inside each death test statement, so the logger is set up in the process that dies.
void use_logger(const char* filter) {
  log::init(log::LogFilter::parse(filter), log::ColorMode::Never);
}

TEST(UnwrapOrExit, ReturnsTheValueOnSuccess) {
  EXPECT_EQ(unwrap_or_exit(std::expected<int, std::string>(7), "unused"), 7);
  // The void form returns nothing and must not exit.
  unwrap_or_exit(std::expected<void, std::string>(), "unused");
}

TEST(UnwrapOrExitDeathTest, LogsTheErrorAndExitsWithStatusOne) {
  EXPECT_EXIT(
      {
        use_logger("info");
        unwrap_or_exit(std::expected<int, std::string>(std::unexpected("no such file")),
                       "Could not read the startup config");
      },
      testing::ExitedWithCode(1),
      "ERROR common::std_extensions::extended_result\\] Could not read the startup config: 'no "
      "such file'");
}

TEST(UnwrapOrExitDeathTest, UsesTheDisplayTextOfErrorRecords) {
  EXPECT_EXIT(
      {
        use_logger("info");
        unwrap_or_exit(std::expected<void, ConfigError>(std::unexpected(ConfigError{"bad"})),
                       "Config file could not be parsed");
      },
      testing::ExitedWithCode(1), "Config file could not be parsed: 'ConfigError: 'bad''");
}

TEST(UnwrapOrExitDeathTest, WritesTheRecordEvenWhenOnlyOtherTargetsAreSelected) {
  EXPECT_EXIT(
      {
        use_logger("krondod=info");
        unwrap_or_exit(std::expected<int, std::string>(std::unexpected("boom")), "krondod error");
      },
      testing::ExitedWithCode(1), "krondod error: 'boom'");
}

TEST(UnwrapOrExitDeathTest, IsSilentWhenLoggingIsOff) {
  EXPECT_EXIT(
      {
        use_logger("off");
        unwrap_or_exit(std::expected<int, std::string>(std::unexpected("boom")), "krondod error");
      },
      testing::ExitedWithCode(1), "^$");
}

TEST(ValueOrAbort, ReturnsTheValueOnSuccess) {
  EXPECT_EQ(value_or_abort(std::expected<std::string, std::string>("x")), "x");
}

TEST(ValueOrAbortDeathTest, AbortsWithTheErrorText) {
  EXPECT_EXIT(value_or_abort(std::expected<void, ConfigError>(std::unexpected(ConfigError{"x"}))),
              testing::KilledBySignal(SIGABRT), "ConfigError: 'x'");
}

TEST(ValueOrUnreachable, ReturnsPresentValues) {
  EXPECT_EQ(value_or_unreachable(std::optional<int>(3)), 3);
  EXPECT_EQ(value_or_unreachable(std::expected<int, std::string>(4)), 4);
}

TEST(ValueOrUnreachableDeathTest, AbortsOnAnAbsentValue) {
  EXPECT_EXIT(value_or_unreachable(std::optional<int>()), testing::KilledBySignal(SIGABRT),
              "^internal error: entered unreachable code\n$");
}

TEST(ValueOrUnreachableDeathTest, AbortsOnAnErrorWithItsText) {
  EXPECT_EXIT(value_or_unreachable(
                  std::expected<int, std::string>(std::unexpected("invalid socket address"))),
              testing::KilledBySignal(SIGABRT),
              "internal error: entered unreachable code: invalid socket address");
}

}  // namespace
}  // namespace krondo::common
