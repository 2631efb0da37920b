/*
 * Tests target_for and evaluate together, both on keys that have targets and on keys that must
 * have none. Each case builds summaries from single values, or leaves a figure missing, and
 * expects the verdict.
 */
#include "bench/load/targets.h"

#include <gtest/gtest.h>

namespace krondo::load {
namespace {

// Every figure is set to the value, with a count of 1, so evaluate sees exactly that median.
Summary median(double value) {
  return Summary{value, value, value, value, 1};
}

struct TargetCase {
  const char* key;
  std::optional<double> krondod;
  std::optional<double> baseline;
  Verdict verdict;
};

class Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Targets, JudgeKrondodAgainstTheBaselineOrABound) {
  const auto& c = GetParam();
  const auto target = target_for(c.key);
  ASSERT_TRUE(target) << c.key;
  // An absent value becomes a missing summary, which is how the Unknown cases reach evaluate.
  const auto krondod = c.krondod ? std::optional(median(*c.krondod)) : std::nullopt;
  const auto baseline = c.baseline ? std::optional(median(*c.baseline)) : std::nullopt;
  EXPECT_EQ(evaluate(*target, krondod, baseline), c.verdict) << c.key;
}

// The cases sit on the boundaries. 49 over 100 is 0.49, below one half. 33 over 100 is below one
// third. 2.1 over 1 is above 2. idle.rss.n0 at exactly 32 and update.response.w1000 at exactly 20
// miss because Below is strict.
INSTANTIATE_TEST_SUITE_P(
    Cases, Targets,
    ::testing::Values(
        // Delivery rates: half the baseline's below 1,000 connections, a third from there on.
        TargetCase{"fanout.rate.n100", 50, 100, Verdict::Met},
        TargetCase{"fanout.rate.n100", 49, 100, Verdict::Missed},
        TargetCase{"fanout.rate.n1000", 34, 100, Verdict::Met},
        TargetCase{"fanout.rate.n1000", 33, 100, Verdict::Missed},
        // Latency and memory per agent: at most twice the baseline's.
        TargetCase{"fanout.latency.n10", 2, 1, Verdict::Met},
        TargetCase{"fanout.latency.n10", 2.1, 1, Verdict::Missed},
        TargetCase{"idle.rss_per_agent", 30, 10, Verdict::Missed},
        // Absolute bounds ignore the baseline.
        TargetCase{"idle.rss.n0", 31.9, std::nullopt, Verdict::Met},
        TargetCase{"idle.rss.n0", 32, 1, Verdict::Missed},
        TargetCase{"update.response.w100", 1.9, std::nullopt, Verdict::Met},
        TargetCase{"update.response.w1000", 20, std::nullopt, Verdict::Missed},
        // A missing figure or a zero baseline decides nothing.
        TargetCase{"fanout.latency.n10", 1, std::nullopt, Verdict::Unknown},
        TargetCase{"fanout.latency.n10", 1, 0, Verdict::Unknown},
        TargetCase{"update.response.w100", std::nullopt, 1, Verdict::Unknown}));

// These keys cover workload counts without a bound, unlisted metrics, a bare prefix and text after
// the number.
TEST(Targets, OnlyTheNamedFiguresHaveOne) {
  for (const char* key : {"update.response.w20", "update.last_agent.w1000", "idle.cpu.n0",
                          "idle.rss.n10", "fanout.rate.n", "fanout.rate.n10x", "server"}) {
    EXPECT_FALSE(target_for(key)) << key;
  }
}

}  // namespace
}  // namespace krondo::load
