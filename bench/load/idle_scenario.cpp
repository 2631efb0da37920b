/*
 * Measures a server process's resident memory and CPU use while growing numbers of agents stay
 * connected and silent. Counts are taken in turn, zero first and then the configured ones. For
 * each count only the agents still missing are connected, and earlier fleets stay open. After the
 * settle time it samples CPU seconds across an idle window and resident bytes after it. The first
 * failure records failed metrics for that count and ends the run; when two or more counts were
 * measured, a per-agent memory figure is derived from the smallest and largest.
 */
#include <fmt/format.h>

#include <map>
#include <thread>

#include "bench/load/peer_fleet.h"
#include "bench/load/process_metrics.h"
#include "bench/load/scenarios.h"

namespace krondo::load {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

void sleep_seconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

Metrics run_idle_scenario(const std::string& address, std::optional<pid_t> pid,
                          const LoadOptions& options) {
  Metrics metrics;
  // Without a process id there is nothing to read memory or CPU from, so no figures at all are
  // returned.
  if (!pid) return metrics;
  // The leading zero measures the server with no agents, which is the base of the per-agent figure
  // below.
  std::vector<std::size_t> counts{0};
  counts.insert(counts.end(), options.agents.begin(), options.agents.end());

  // Every count adds agents to those already connected.
  std::vector<std::unique_ptr<PeerFleet>> fleets;
  std::size_t connected = 0;
  std::map<std::size_t, double> resident_mib;
  for (const std::size_t count : counts) {
    const std::string suffix = fmt::format(".n{}", count);
    const std::string rss_key = "idle.rss" + suffix;
    const std::string rss_label = fmt::format("resident memory, {} idle agents", count);
    const std::string cpu_key = "idle.cpu" + suffix;
    const std::string cpu_label = fmt::format("idle CPU, {} idle agents", count);
    auto fail = [&](const std::string& error) {
      metrics.push_back(failed_metric(rss_key, rss_label, "MiB", error));
      metrics.push_back(failed_metric(cpu_key, cpu_label, "% core", error));
    };
    // parse_options sorts and deduplicates the agent counts, so each step only adds agents; for
    // counts {0, 3, 10} the step at 3 connects idle_agent_0 to idle_agent_2 and the step at 10
    // connects idle_agent_3 to idle_agent_9.
    if (count > connected) {
      std::vector<PeerSpec> peers;
      for (std::size_t i = connected; i < count; ++i) {
        peers.push_back(PeerSpec{PeerKind::Agent, fmt::format("idle_agent_{}", i)});
      }
      auto fleet = PeerFleet::connect(address, peers, std::chrono::seconds(120));
      if (!fleet) {
        fail(fleet.error());
        break;
      }
      // Keeping the fleet keeps its connections open while the larger counts are measured.
      fleets.push_back(std::move(*fleet));
      connected = count;
    }
    sleep_seconds(options.settle_seconds);
    const auto cpu_before = cpu_seconds(*pid);
    const auto started = Clock::now();
    sleep_seconds(options.idle_seconds);
    const auto cpu_after = cpu_seconds(*pid);
    // The real elapsed time is used rather than idle_seconds, so oversleeping does not inflate the
    // share; 0.5 CPU seconds over 5 seconds gives 10 % core.
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const auto resident = resident_bytes(*pid);
    if (!cpu_before || !cpu_after || !resident) {
      // One error has to serve both failed metrics; a memory error is reported first, then the
      // earlier CPU reading's.
      fail(!resident ? resident.error() : !cpu_before ? cpu_before.error() : cpu_after.error());
      break;
    }
    resident_mib[count] = static_cast<double>(*resident) / kMiB;
    metrics.push_back(single_value_metric(rss_key, rss_label, "MiB", resident_mib[count]));
    metrics.push_back(single_value_metric(cpu_key, cpu_label, "% core",
                                          100 * (*cpu_after - *cpu_before) / elapsed));
  }

  // With 40 MiB at 0 agents and 60 MiB at 1000 agents this gives 20 * 1024 / 1000 = 20.48 KiB per
  // agent.
  if (resident_mib.size() >= 2) {
    const auto& [fewest, fewest_mib] = *resident_mib.begin();
    const auto& [most, most_mib] = *resident_mib.rbegin();
    metrics.push_back(single_value_metric(
        "idle.rss_per_agent",
        fmt::format("resident memory per idle agent ({} to {} agents)", fewest, most), "KiB",
        (most_mib - fewest_mib) * 1024 / static_cast<double>(most - fewest)));
  }
  return metrics;
}

}  // namespace krondo::load
