/*
 * Tests the process-wide logger end to end by installing filters with init, capturing standard
 * error with googletest and matching the written lines. Each test installs its own filter, and
 * TearDown restores the default so no test sees another's. FormatCounter counts how often fmt
 * formats it, which shows whether a dropped record was formatted.
 */
#include "common/src/logging/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace krondo::log {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// Counts how often it is formatted, to prove that dropped records cost no formatting.
struct FormatCounter {
  int* count;
};

}  // namespace
}  // namespace krondo::log

// The formatter specialisation must live in the fmt namespace, hence the break in krondo::log; it
// reuses the string_view formatter's parsing and prints "counted".
template <>
struct fmt::formatter<krondo::log::FormatCounter> : fmt::formatter<std::string_view> {
  auto format(const krondo::log::FormatCounter& counter, format_context& ctx) const {
    ++*counter.count;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace krondo::log {
namespace {

class LogTest : public testing::Test {
 protected:
  void TearDown() override { init(LogFilter::default_filter(), ColorMode::Never); }
};

TEST_F(LogTest, WritesOneLineWithTimeLevelTargetAndMessage) {
  init(LogFilter::parse("info"), ColorMode::Never);
  testing::internal::CaptureStderr();
  warn("krondod::krondo_server", "Agent '{}' is gone", "agent_A");
  const std::string output = testing::internal::GetCapturedStderr();
  // Two blanks follow WARN: one pads it to five characters and the other comes from the pattern.
  EXPECT_THAT(output, MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.)"
                                   R"([0-9]{3}Z WARN  krondod::krondo_server\] )"
                                   "Agent 'agent_A' is gone\n"));
}

TEST_F(LogTest, UsesTheLevelNamesOfTheServer) {
  init(LogFilter::parse("trace"), ColorMode::Never);
  testing::internal::CaptureStderr();
  error("t", "e");
  warn("t", "w");
  info("t", "i");
  debug("t", "d");
  trace("t", "r");
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_THAT(output, HasSubstr("ERROR t] e\n"));
  EXPECT_THAT(output, HasSubstr("WARN  t] w\n"));
  EXPECT_THAT(output, HasSubstr("INFO  t] i\n"));
  EXPECT_THAT(output, HasSubstr("DEBUG t] d\n"));
  EXPECT_THAT(output, HasSubstr("TRACE t] r\n"));
}

TEST_F(LogTest, DroppedRecordsAreNotFormatted) {
  init(LogFilter::parse("krondod=info"), ColorMode::Never);
  int formatted = 0;
  testing::internal::CaptureStderr();
  // Debug exceeds krondod's info level, and no directive covers grpc::server, so only the third
  // record is formatted, giving a count of 1.
  debug("krondod", "{}", FormatCounter{&formatted});
  info("grpc::server", "{}", FormatCounter{&formatted});
  info("krondod", "{}", FormatCounter{&formatted});
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(formatted, 1);
  EXPECT_THAT(output, HasSubstr("krondod] counted"));
}

TEST_F(LogTest, ColourIsWrittenOnlyWhenAsked) {
  init(LogFilter::parse("info"), ColorMode::Always);
  testing::internal::CaptureStderr();
  info("t", "coloured");
  // ANSI colour codes are escape sequences that begin with "\x1b[".
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("\x1b["));

  init(LogFilter::parse("info"), ColorMode::Never);
  testing::internal::CaptureStderr();
  info("t", "plain");
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::Not(HasSubstr("\x1b[")));
}

TEST_F(LogTest, EnvironmentSelectsFilterAndReportsMalformedDirectivesOnce) {
  setenv("KRONDOD_LOG", "debug,krondod=bogus", 1);
  setenv("KRONDOD_LOG_STYLE", "never", 1);
  // Capture starts before init_from_environment so the report of the malformed directive lands in
  // the output.
  testing::internal::CaptureStderr();
  init_from_environment();
  debug("grpc::server", "visible");
  const std::string output = testing::internal::GetCapturedStderr();
  // The variables are cleared so later tests do not inherit them.
  unsetenv("KRONDOD_LOG");
  unsetenv("KRONDOD_LOG_STYLE");
  EXPECT_THAT(output, HasSubstr("Ignoring malformed directive 'krondod=bogus' in KRONDOD_LOG"));
  EXPECT_THAT(output, HasSubstr("DEBUG grpc::server] visible"));
  EXPECT_THAT(output, testing::Not(HasSubstr("\x1b[")));
}

TEST_F(LogTest, WithoutTheVariableTheFilterIsInfo) {
  unsetenv("KRONDOD_LOG");
  // The unknown style is reported and falls back to auto, while the unset filter variable gives
  // info, which hides the debug record.
  setenv("KRONDOD_LOG_STYLE", "sometimes", 1);
  testing::internal::CaptureStderr();
  init_from_environment();
  info("krondod", "shown");
  debug("krondod", "hidden");
  const std::string output = testing::internal::GetCapturedStderr();
  unsetenv("KRONDOD_LOG_STYLE");
  EXPECT_THAT(output, HasSubstr("Ignoring unknown value 'sometimes' of KRONDOD_LOG_STYLE"));
  EXPECT_THAT(output, HasSubstr("krondod] shown"));
  EXPECT_THAT(output, testing::Not(HasSubstr("hidden")));
}

}  // namespace
}  // namespace krondo::log
