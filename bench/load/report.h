#pragma once

// The figures of krondod next to those of the baseline, with the targets: a plain-text table,
// and the same as JSON.

#include <expected>
#include <ostream>
#include <string>

#include "bench/load/metric.h"

namespace krondo::load {

struct RunResults {
  Metrics krondod;
  Metrics baseline;
};

void print_report(const RunResults& results, std::ostream& out);

std::expected<void, std::string> write_json_report(const RunResults& results,
                                                   const std::string& path);

// True when some figure could not be measured.
bool has_failures(const RunResults& results);

}  // namespace krondo::load
