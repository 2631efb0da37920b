/*
 * Maps metric keys to targets, either by exact name or by a number after a fixed prefix. It then
 * judges krondod's median against an absolute bound or against the baseline's median. evaluate
 * uses ratio for both relative kinds, so a missing figure or a zero baseline median gives Unknown
 * rather than a verdict.
 */
#include "bench/load/targets.h"

#include <fmt/format.h>

#include <charconv>

namespace krondo::load {
namespace {

// The number after `prefix` when `key` is exactly the prefix and a number.
std::optional<long> key_number(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  long number = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
  // key.empty() rejects a bare prefix such as "fanout.rate.n". The end check rejects trailing text
  // such as "fanout.rate.n10x".
  if (error != std::errc() || end != key.data() + key.size() || key.empty()) return std::nullopt;
  return number;
}

Target ratio_at_least(double threshold, std::string_view share) {
  return Target{TargetKind::RatioAtLeast, threshold, fmt::format(">= {} of baseline", share)};
}

}  // namespace

std::optional<Target> target_for(std::string_view key) {
  if (const auto connections = key_number(key, "fanout.rate.n")) {
    // From 1000 connections the bound is one third: n1000 with 34 against 100 gives 0.34 and is
    // met, while 33 gives 0.33 and is missed.
    return *connections >= 1000 ? ratio_at_least(1.0 / 3, "1/3") : ratio_at_least(0.5, "1/2");
  }
  if (key_number(key, "fanout.latency.n")) {
    return Target{TargetKind::RatioAtMost, 2, "<= 2x baseline"};
  }
  if (key == "idle.rss_per_agent") return Target{TargetKind::RatioAtMost, 2, "<= 2x baseline"};
  if (key == "idle.rss.n0") return Target{TargetKind::Below, 32, "< 32 MiB"};
  if (const auto workloads = key_number(key, "update.response.w")) {
    // Other workload counts under this prefix fall through and get no target.
    if (*workloads == 100) return Target{TargetKind::Below, 2, "< 2 ms"};
    if (*workloads == 1000) return Target{TargetKind::Below, 20, "< 20 ms"};
  }
  return std::nullopt;
}

std::optional<double> ratio(const std::optional<Summary>& krondod,
                            const std::optional<Summary>& baseline) {
  // A zero baseline median would make the division meaningless, so it decides nothing.
  if (!krondod || !baseline || baseline->median == 0) return std::nullopt;
  return krondod->median / baseline->median;
}

Verdict evaluate(const Target& target, const std::optional<Summary>& krondod,
                 const std::optional<Summary>& baseline) {
  if (target.kind == TargetKind::Below) {
    if (!krondod) return Verdict::Unknown;
    // The comparison is strict, so a median equal to the bound misses.
    return krondod->median < target.threshold ? Verdict::Met : Verdict::Missed;
  }
  const auto measured = ratio(krondod, baseline);
  if (!measured) return Verdict::Unknown;
  // A ratio exactly at the threshold meets either relative kind.
  const bool met = target.kind == TargetKind::RatioAtLeast ? *measured >= target.threshold
                                                           : *measured <= target.threshold;
  return met ? Verdict::Met : Verdict::Missed;
}

}  // namespace krondo::load
