/*
 * Parses krondo_load's command line with CLI11 into LoadOptions, starting from LoadOptions' own
 * defaults and the program paths the caller passes. After parsing it checks the address, turns
 * scenario names into a sorted list, applies the small --quick settings, and sorts and
 * deduplicates the agent counts. Help and parse errors are not exits here: they come back as an
 * OptionsExit with the text to print and the exit status, 0 for help and 2 for errors.
 */
#include "bench/load/load_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <sstream>

namespace krondo::load {
namespace {

// A std::map visits names alphabetically, the order in which the chosen scenarios are collected
// before sorting.
const std::map<std::string, Scenario> kScenarioNames{
    {"idle", Scenario::Idle}, {"fanout", Scenario::Fanout}, {"update", Scenario::Update}};

// Checks only the shape: the last colon must be neither first nor last, so "[::1]:50051" passes
// while ":80" and "host:" fail; host and port are not checked further.
std::expected<void, std::string> check_address(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    return std::unexpected("--address must be HOST:PORT, got '" + text + "'");
  }
  return {};
}

}  // namespace

std::expected<LoadOptions, OptionsExit> parse_options(int argc, const char* const* argv,
                                                      const std::string& default_krondod,
                                                      const std::string& default_baseline) {
  LoadOptions options;
  options.krondod_path = default_krondod;
  options.baseline_path = default_baseline;
  std::vector<std::string> scenarios;
  std::string address;
  // 0 means no --pid was given; PositiveNumber keeps an explicit 0 out.
  pid_t pid = 0;
  bool quick = false;
  std::string json_path;

  CLI::App app(
      "Measures krondod under load: update round trips, state fan-out and idle cost per "
      "agent, each next to a bare gRPC forwarding server on the same machine.",
      "krondo_load");
  app.add_option("--krondod", options.krondod_path, "krondod program to start")
      ->capture_default_str();
  app.add_option("--baseline", options.baseline_path, "forwarding baseline program to start")
      ->capture_default_str();
  app.add_option("--address", address, "measure a krondod that already runs at HOST:PORT");
  app.add_option("--pid", pid, "process id of that krondod, for memory and CPU figures")
      ->needs("--address")
      ->check(CLI::PositiveNumber);
  // Repeated options and comma lists both add to scenarios; duplicates do no harm, as selection
  // goes through kScenarioNames.
  app.add_option("--scenario", scenarios, "scenarios to run: idle, fanout, update (default all)")
      ->check(CLI::IsMember({"idle", "fanout", "update"}))
      ->delimiter(',');
  app.add_option("--agents", options.agents, "connection counts of the fan-out and idle runs")
      ->delimiter(',')
      ->check(CLI::Range(2, 20000))
      ->capture_default_str();
  app.add_option("--workloads", options.workloads, "workload counts of the update run")
      ->delimiter(',')
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  // Any value but "workloads" ends up as the empty mask.
  std::string update_mask = "workloads";
  app.add_option("--update-mask", update_mask,
                 "update mask of the update run: 'workloads' (desiredState.workloads) or 'empty'")
      ->check(CLI::IsMember({"workloads", "empty"}))
      ->capture_default_str();
  app.add_option("--repetitions", options.repetitions, "samples of each timed figure")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--burst", options.burst, "state reports sent back to back in one burst")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--burst-rounds", options.burst_rounds, "bursts measured per connection count")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--idle-seconds", options.idle_seconds, "how long idle CPU is measured")
      ->check(CLI::Range(0.1, 3600.0))
      ->capture_default_str();
  app.add_flag("--quick", quick, "a tiny smoke run: 3 agents, 20 workloads, 3 repetitions");
  app.add_option("--json", json_path, "also write the figures as JSON to this file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    // app.exit writes help to out and errors to err, returning 0 only for requests like --help.
    const int status = app.exit(error, out, err);
    if (status == 0) return std::unexpected(OptionsExit{0, out.str()});
    // Every nonzero CLI11 status is reported as 2.
    return std::unexpected(OptionsExit{2, err.str()});
  }

  options.masked_update = update_mask == "workloads";
  if (!address.empty()) {
    if (auto valid = check_address(address); !valid) {
      return std::unexpected(OptionsExit{2, valid.error() + "\n"});
    }
    options.address = address;
    // The pid is only kept together with an address.
    if (pid > 0) options.pid = pid;
  }
  // Without --scenario the default scenarios of LoadOptions stay.
  if (!scenarios.empty()) {
    options.scenarios.clear();
    for (const auto& [name, scenario] : kScenarioNames) {
      if (std::ranges::find(scenarios, name) != scenarios.end()) {
        options.scenarios.push_back(scenario);
      }
    }
    // Idle first: its memory figures must not carry what earlier runs left on the heap.
    std::ranges::sort(options.scenarios);
  }
  // --quick overrides any explicit --agents, --workloads, --repetitions, --burst, --burst-rounds
  // and --idle-seconds, and also sets settle_seconds, which has no option.
  if (quick) {
    options.agents = {3};
    options.workloads = {20};
    options.repetitions = 3;
    options.burst = 20;
    options.burst_rounds = 1;
    options.idle_seconds = 0.2;
    options.settle_seconds = 0.1;
  }
  // Sorting and dedup make "--agents 100,10,100" become {10, 100}, which the idle run relies on to
  // connect only the newcomers at each step.
  std::ranges::sort(options.agents);
  const auto [first, last] = std::ranges::unique(options.agents);
  options.agents.erase(first, last);
  // An empty --json leaves json_path unset, so no file is written.
  if (!json_path.empty()) options.json_path = json_path;
  return options;
}

}  // namespace krondo::load
