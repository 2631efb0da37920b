#pragma once

// Captures the log records written while it lives, so that tests can compare whole records.
// Uses gtest's capture of standard error: one capture at a time.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/logging/log.h"

namespace krondo::server::test_support {

class CapturedLog {
 public:
  // Installs the filter (for example "krondod::krondo_server::cycle_check=trace") and starts
  // capturing.
  explicit CapturedLog(std::string_view filter) {
    log::init(log::LogFilter::parse(filter), log::ColorMode::Never);
    ::testing::internal::CaptureStderr();
  }

  ~CapturedLog() {
    if (capturing_) ::testing::internal::GetCapturedStderr();
    log::init(log::LogFilter::default_filter(), log::ColorMode::Never);
  }

  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Ends the capture. Each record as "LEVEL target] message", without its time stamp.
  std::vector<std::string> records() {
    capturing_ = false;
    std::istringstream output(::testing::internal::GetCapturedStderr());
    std::vector<std::string> records;
    for (std::string line; std::getline(output, line);) {
      const std::size_t after_time = line.find(' ');
      records.push_back(after_time == std::string::npos ? line : line.substr(after_time + 1));
    }
    return records;
  }

 private:
  bool capturing_ = true;
};

}  // namespace krondo::server::test_support
