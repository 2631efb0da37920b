#pragma once

// One measured figure of one server: its samples summarized, or why it could not be measured.

#include <expected>
#include <string>
#include <vector>

#include "bench/load/statistics.h"

namespace krondo::load {

struct Metric {
  // Stable name, e.g. "fanout.latency.n100"; the same figure of both servers shares it.
  std::string key;
  std::string label;
  std::string unit;
  std::expected<Summary, std::string> value;
};

using Metrics = std::vector<Metric>;

// A metric from samples; no samples at all is reported as a failure.
Metric metric_from_samples(std::string key, std::string label, std::string unit,
                           std::vector<double> samples);
// A metric of one observed value.
Metric single_value_metric(std::string key, std::string label, std::string unit, double value);
Metric failed_metric(std::string key, std::string label, std::string unit, std::string error);

}  // namespace krondo::load
