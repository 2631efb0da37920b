#pragma once

// The command line of the load tool.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace krondo::load {

enum class Scenario { Idle, Fanout, Update };

struct LoadOptions {
  std::string krondod_path;
  std::string baseline_path;
  // A krondod that already runs, instead of one the tool starts.
  std::optional<std::string> address;
  std::optional<pid_t> pid;
  std::vector<Scenario> scenarios{Scenario::Idle, Scenario::Fanout, Scenario::Update};
  // Connections of the fan-out scenario; the idle scenario measures 0 and each of these.
  std::vector<std::size_t> agents{10, 100, 1000};
  // Workloads of the states that the update scenario switches between.
  std::vector<std::size_t> workloads{100, 1000};
  // Updates name "desiredState.workloads" in their mask; otherwise the mask is empty.
  bool masked_update = true;
  std::size_t repetitions = 50;
  // State reports of one burst, and how many bursts are measured.
  std::size_t burst = 300;
  std::size_t burst_rounds = 3;
  // How long idle CPU is measured, and how long the server settles first.
  double idle_seconds = 3;
  double settle_seconds = 1;
  std::optional<std::string> json_path;
};

// How the tool ends instead of measuring: --help (status 0, text for stdout) or a usage error
// (status 2, text for stderr).
struct OptionsExit {
  int status;
  std::string text;
};

std::expected<LoadOptions, OptionsExit> parse_options(int argc, const char* const* argv,
                                                      const std::string& default_krondod,
                                                      const std::string& default_baseline);

}  // namespace krondo::load
