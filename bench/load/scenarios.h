#pragma once

// The measurements, each run against one server at a time. A scenario that cannot finish
// (a stream ends, a message never arrives) reports its figures as failed instead of waiting.

#include <sys/types.h>

#include <optional>
#include <string>

#include "bench/load/load_options.h"
#include "bench/load/metric.h"

namespace krondo::load {

// Agents that run the workloads of the update run; the startup manifest spreads its workloads
// over them too.
inline constexpr std::size_t kWorkloadAgents = 10;

// Resident memory and idle CPU with 0 and each count of idle agents connected, and from them
// the memory per agent. Without a pid there is nothing to read.
Metrics run_idle_scenario(const std::string& address, std::optional<pid_t> pid,
                          const LoadOptions& options);

// Report to last delivery and delivery rate in bursts, for each connection count.
Metrics run_fanout_scenario(const std::string& address, const LoadOptions& options);

// Client request to UpdateStateSuccess and, when the server hands out workloads
// (`delivers_workloads`), to the last agent's UpdateWorkload.
Metrics run_update_scenario(const std::string& address, bool delivers_workloads,
                            const LoadOptions& options);

}  // namespace krondo::load
