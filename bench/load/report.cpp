/*
 * Turns the metrics of both servers into a text table and a JSON file. Metrics are paired by key
 * into rows: first in the order of the krondod list, then with baseline-only keys appended. Each
 * row shows the figures of both servers, the ratio of their medians and a target verdict where
 * target_for knows the key. has_failures tells whether any metric of either server could not be
 * measured.
 */
#include "bench/load/report.h"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "bench/load/targets.h"

namespace krondo::load {
namespace {

// One line of the report: a metric key with the figures of both servers, in first-seen order.
struct Row {
  const Metric* krondod = nullptr;
  const Metric* baseline = nullptr;
  // Every row has at least one pointer set, because row_of creates a row only for a metric that is
  // then stored in it.
  const Metric& any() const { return krondod ? *krondod : *baseline; }
};

std::vector<Row> rows(const RunResults& results) {
  std::vector<Row> rows;
  // Finds a row by a linear search over the rows built so far.
  auto row_of = [&rows](const std::string& key) -> Row& {
    for (Row& row : rows) {
      if (row.any().key == key) return row;
    }
    // The new row is empty, and the caller fills it at once, before row_of can call any() on it.
    return rows.emplace_back();
  };
  // The rows point into results, so they must not outlive it.
  for (const Metric& metric : results.krondod) row_of(metric.key).krondod = &metric;
  for (const Metric& metric : results.baseline) row_of(metric.key).baseline = &metric;
  return rows;
}

std::optional<Summary> summary(const Metric* metric) {
  if (metric == nullptr || !metric->value) return std::nullopt;
  return *metric->value;
}

std::string number(double value) {
  // Nonzero values of a million or more, or below 0.01, get three significant digits, so 2000000
  // prints "2e+06" and 0.004 prints "0.004".
  if (value != 0 && (value >= 1e6 || value < 0.01)) return fmt::format("{:.3g}", value);
  // From 1000 up to below a million, the whole number is shown: 12345.6 prints "12346".
  if (value >= 1000) return fmt::format("{:.0f}", value);
  return fmt::format("{:.3g}", value);
}

std::string figures(const Metric* metric) {
  if (metric == nullptr) return "-";
  if (!metric->value) return "FAILED";
  const Summary& s = *metric->value;
  // A single value, as from single_value_metric, shows only the median.
  if (s.count == 1) return number(s.median);
  return fmt::format("{} / {} / {} / {}", number(s.median), number(s.p90), number(s.p99),
                     number(s.max));
}

const char* verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::Met: return "met";
    case Verdict::Missed: return "MISSED";
    case Verdict::Unknown: return "unknown";
  }
  // Reached only if verdict holds a value outside the enum.
  return "unknown";
}

nlohmann::json figures_json(const Metric* metric) {
  // null in the JSON marks a server that has no such metric.
  if (metric == nullptr) return nullptr;
  if (!metric->value) return {{"error", metric->value.error()}};
  const Summary& s = *metric->value;
  return {{"median", s.median}, {"p90", s.p90}, {"p99", s.p99}, {"max", s.max}, {"count", s.count}};
}

}  // namespace

void print_report(const RunResults& results, std::ostream& out) {
  const auto all = rows(results);
  // 6 is the length of the "metric" header; each label also needs its unit plus the three
  // characters of " [" and "]".
  std::size_t label_width = 6;
  for (const Row& row : all) {
    label_width = std::max(label_width, row.any().label.size() + row.any().unit.size() + 3);
  }
  out << "Figures: median / p90 / p99 / max over the samples; ratio = krondod / baseline "
         "(medians).\n\n";
  out << fmt::format("{:<{}}  {:>32}  {:>32}  {:>7}  {}\n", "metric", label_width, "krondod",
                     "baseline", "ratio", "target");
  for (const Row& row : all) {
    const Metric& metric = row.any();
    const auto krondod = summary(row.krondod);
    const auto baseline = summary(row.baseline);
    // The ratio has no value, and prints "-", when ratio returns none for the two summaries.
    const auto measured = ratio(krondod, baseline);
    std::string target_text;
    if (const auto target = target_for(metric.key)) {
      target_text =
          fmt::format("{} {}", target->text, verdict_text(evaluate(*target, krondod, baseline)));
    }
    out << fmt::format("{:<{}}  {:>32}  {:>32}  {:>7}  {}\n",
                       fmt::format("{} [{}]", metric.label, metric.unit), label_width,
                       figures(row.krondod), figures(row.baseline),
                       measured ? fmt::format("{:.2f}", *measured) : "-", target_text);
  }
  // The Failures heading is printed once, and only if some metric failed.
  bool header = false;
  for (const Row& row : all) {
    for (const Metric* metric : {row.krondod, row.baseline}) {
      if (metric == nullptr || metric->value) continue;
      if (!header) out << "\nFailures:\n";
      header = true;
      out << fmt::format("  {} ({}): {}\n", metric->label,
                         metric == row.krondod ? "krondod" : "baseline", metric->value.error());
    }
  }
}

std::expected<void, std::string> write_json_report(const RunResults& results,
                                                   const std::string& path) {
  nlohmann::json metrics = nlohmann::json::array();
  for (const Row& row : rows(results)) {
    const Metric& metric = row.any();
    nlohmann::json entry{{"key", metric.key},
                         {"label", metric.label},
                         {"unit", metric.unit},
                         {"krondod", figures_json(row.krondod)},
                         {"baseline", figures_json(row.baseline)}};
    const auto krondod = summary(row.krondod);
    const auto baseline = summary(row.baseline);
    // The "ratio" key is added only when ratio yields a value.
    if (const auto measured = ratio(krondod, baseline)) entry["ratio"] = *measured;
    if (const auto target = target_for(metric.key)) {
      entry["target"] = {{"text", target->text},
                         {"verdict", verdict_text(evaluate(*target, krondod, baseline))}};
    }
    metrics.push_back(std::move(entry));
  }
  std::ofstream file(path);
  file << nlohmann::json{{"metrics", std::move(metrics)}}.dump(2) << '\n';
  // The stream's state is checked after writing, so a file that cannot be opened and a failed
  // write both lead to this error.
  if (!file) return std::unexpected("cannot write '" + path + "'");
  return {};
}

bool has_failures(const RunResults& results) {
  // Checks the metrics of both servers, krondod first, and stops at the first failure.
  for (const Metrics* metrics : {&results.krondod, &results.baseline}) {
    for (const Metric& metric : *metrics) {
      if (!metric.value) return true;
    }
  }
  return false;
}

}  // namespace krondo::load
