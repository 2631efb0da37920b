/*
 * Builds a Metric in one of three ways: from summarized samples, from a single observed value, or
 * as a failure whose reason is held on the error side of the value.
 */
#include "bench/load/metric.h"

namespace krondo::load {

Metric metric_from_samples(std::string key, std::string label, std::string unit,
                           std::vector<double> samples) {
  auto summary = summarize(std::move(samples));
  // summarize yields no summary for an empty list, and that becomes a failure.
  if (!summary)
    return failed_metric(std::move(key), std::move(label), std::move(unit), "no samples");
  return Metric{std::move(key), std::move(label), std::move(unit), *summary};
}

Metric single_value_metric(std::string key, std::string label, std::string unit, double value) {
  // Each statistic of the summary is the value itself, and the sample count is 1.
  return Metric{std::move(key), std::move(label), std::move(unit),
                Summary{value, value, value, value, 1}};
}

Metric failed_metric(std::string key, std::string label, std::string unit, std::string error) {
  return Metric{std::move(key), std::move(label), std::move(unit),
                std::unexpected(std::move(error))};
}

}  // namespace krondo::load
