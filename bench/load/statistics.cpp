/*
 * Sorts its own copy of the samples and reads nearest-rank percentiles from it by position; no
 * samples give no summary.
 */
#include "bench/load/statistics.h"

#include <algorithm>
#include <cmath>

namespace krondo::load {
namespace {

double nearest_rank(const std::vector<double>& sorted, double share) {
  // The rank is ceil(share × n), clamped to 1..n and used 1-based: for n = 10 and share 0.9 the
  // rank is 9, at index 8.
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

std::optional<Summary> summarize(std::vector<double> samples) {
  if (samples.empty()) return std::nullopt;
  std::ranges::sort(samples);
  return Summary{nearest_rank(samples, 0.5), nearest_rank(samples, 0.9),
                 nearest_rank(samples, 0.99), samples.back(), samples.size()};
}

}  // namespace krondo::load
