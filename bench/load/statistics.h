#pragma once

// Percentiles over the samples of one measurement.

#include <cstddef>
#include <optional>
#include <vector>

namespace krondo::load {

struct Summary {
  double median = 0;
  double p90 = 0;
  double p99 = 0;
  double max = 0;
  std::size_t count = 0;
};

// Nearest-rank percentiles (the smallest sample with at least the given share of samples at or
// below it), so every figure is a value that was really observed. Nothing for no samples.
std::optional<Summary> summarize(std::vector<double> samples);

}  // namespace krondo::load
