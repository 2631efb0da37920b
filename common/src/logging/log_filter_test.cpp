#include "common/src/logging/log_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krondo::log {
namespace {

struct FilterCase {
  std::string spec;
  Level level;
  std::string target;
  bool expected;
};

class LogFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterTest, DecidesWhetherARecordIsWritten) {
  const FilterCase& c = GetParam();
  std::vector<std::string> rejected;
  const LogFilter filter = LogFilter::parse(c.spec, &rejected);
  EXPECT_EQ(filter.enabled(c.level, c.target), c.expected)
      << "filter '" << c.spec << "', " << level_name(c.level) << " record of " << c.target;
}

INSTANTIATE_TEST_SUITE_P(
    Directives, LogFilterTest,
    testing::Values(
        // A bare level applies to every target.
        FilterCase{"info", Level::Info, "krondod", true},
        FilterCase{"info", Level::Debug, "krondod", false},
        FilterCase{"info", Level::Error, "grpc::server", true},
        FilterCase{"trace", Level::Trace, "a::b::c", true},
        FilterCase{"off", Level::Error, "krondod", false},
        // Level names ignore case and surrounding blanks.
        FilterCase{" DEBUG ", Level::Debug, "krondod", true},
        // A target directive covers the target and what lies below it at a "::" boundary.
        FilterCase{"krondod=debug", Level::Debug, "krondod", true},
        FilterCase{"krondod=debug", Level::Debug, "krondod::krondo_server", true},
        FilterCase{"krondod=debug", Level::Debug, "krondodx", false},
        FilterCase{"krondod::krondo=debug", Level::Debug, "krondod::krondo_server", false},
        // Targets that no directive matches are silent.
        FilterCase{"krondod=debug", Level::Error, "grpc::server", false},
        // The most specific directive wins, whatever the order of the directives.
        FilterCase{"krondod=trace,krondod::krondo_server=warn", Level::Info,
                   "krondod::krondo_server::server_state", false},
        FilterCase{"krondod::krondo_server=warn,krondod=trace", Level::Trace, "krondod::main",
                   true},
        FilterCase{"warn,grpc=debug", Level::Debug, "grpc::grpc_agent_connection", true},
        FilterCase{"warn,grpc=debug", Level::Info, "krondod", false},
        FilterCase{"debug,grpc=off", Level::Error, "grpc::server", false},
        // The later of two directives for the same target wins.
        FilterCase{"info,debug", Level::Debug, "krondod", true},
        FilterCase{"krondod=debug,krondod=error", Level::Warn, "krondod", false},
        // A malformed directive is ignored, the others still apply.
        FilterCase{"verbose,krondod=info", Level::Info, "krondod", true},
        FilterCase{"krondod=loud,info", Level::Info, "krondod", true},
        FilterCase{"krondod=loud,info", Level::Debug, "krondod", false},
        // An empty list switches everything off.
        FilterCase{"", Level::Error, "krondod", false}));

TEST(LogFilter, ReportsEveryMalformedDirectiveOnce) {
  std::vector<std::string> rejected;
  LogFilter::parse("info,verbose,=debug,krondod=,a::::b=info,krondod=debug, ,grpc=warn", &rejected);
  EXPECT_EQ(rejected, (std::vector<std::string>{"verbose", "=debug", "krondod=", "a::::b=info"}));
}

TEST(LogFilter, DefaultFilterWritesInfoAndAbove) {
  const LogFilter filter = LogFilter::default_filter();
  EXPECT_TRUE(filter.enabled(Level::Warn, "krondod"));
  EXPECT_TRUE(filter.enabled(Level::Info, "common::helpers"));
  EXPECT_FALSE(filter.enabled(Level::Debug, "krondod"));
  EXPECT_TRUE(filter.anything_enabled());
  EXPECT_FALSE(LogFilter::parse("off").anything_enabled());
  EXPECT_TRUE(LogFilter::parse("off,krondod=error").anything_enabled());
}

TEST(LogFilter, OffRecordsAreNeverWritten) {
  EXPECT_FALSE(LogFilter::parse("trace").enabled(Level::Off, "krondod"));
}

}  // namespace
}  // namespace krondo::log
