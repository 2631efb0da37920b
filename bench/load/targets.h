#pragma once

// The goals krondod is held to, each against the bare transport of the same run or as an
// absolute bound.

#include <optional>
#include <string>
#include <string_view>

#include "bench/load/statistics.h"

namespace krondo::load {

enum class TargetKind {
  // krondod's median divided by the baseline's median is at least the threshold.
  RatioAtLeast,
  // ... at most the threshold.
  RatioAtMost,
  // krondod's median is below the threshold, in the metric's unit.
  Below,
};

struct Target {
  TargetKind kind;
  double threshold;
  // As printed next to the figures, e.g. ">= 0.50x baseline".
  std::string text;
};

enum class Verdict { Met, Missed, Unknown };

// The target of a metric key, if it has one.
std::optional<Target> target_for(std::string_view key);

// Unknown when a figure the target needs is missing.
Verdict evaluate(const Target& target, const std::optional<Summary>& krondod,
                 const std::optional<Summary>& baseline);

// krondod's median over the baseline's; nothing when either is missing or the baseline's is 0.
std::optional<double> ratio(const std::optional<Summary>& krondod,
                            const std::optional<Summary>& baseline);

}  // namespace krondo::load
