/*
 * Tests summarize on an empty input and on parameterised cases whose expected figures follow
 * nearest rank.
 */
#include "bench/load/statistics.h"

#include <gtest/gtest.h>

namespace krondo::load {
namespace {

TEST(Summarize, NoSamplesGiveNoSummary) {
  EXPECT_EQ(summarize({}), std::nullopt);
}

struct PercentileCase {
  std::vector<double> samples;
  double median, p90, p99, max;
};

class SummarizeCases : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(SummarizeCases, PicksObservedValuesByNearestRank) {
  const auto& c = GetParam();
  const auto summary = summarize(c.samples);
  ASSERT_TRUE(summary);
  // Exact equality holds because each figure is a sample copied from the input, not an
  // interpolated value.
  EXPECT_EQ(summary->median, c.median);
  EXPECT_EQ(summary->p90, c.p90);
  EXPECT_EQ(summary->p99, c.p99);
  EXPECT_EQ(summary->max, c.max);
  EXPECT_EQ(summary->count, c.samples.size());
}

std::vector<double> one_to(int n) {
  std::vector<double> values;
  // Descending, so a summary that forgets to sort shows.
  for (int i = n; i >= 1; --i) values.push_back(i);
  return values;
}

// For {3, 1}, sorting gives {1, 3}. The median rank is ceil(0.5 × 2) = 1, which picks 1. The p90
// rank is ceil(1.8) = 2, which picks 3. For 1000 samples the p99 rank is 990.
INSTANTIATE_TEST_SUITE_P(Samples, SummarizeCases,
                         ::testing::Values(PercentileCase{{7}, 7, 7, 7, 7},
                                           PercentileCase{{3, 1}, 1, 3, 3, 3},
                                           PercentileCase{one_to(10), 5, 9, 10, 10},
                                           PercentileCase{one_to(100), 50, 90, 99, 100},
                                           PercentileCase{one_to(1000), 500, 900, 990, 1000}));

}  // namespace
}  // namespace krondo::load
