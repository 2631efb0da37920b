#pragma once

// Finds cycles in the dependency graph of a desired state. A cycle would make the workloads on
// it wait for each other forever, so every state update is checked before it is accepted.

#include <optional>
#include <span>
#include <string>

#include "common/src/objects/state.h"

namespace krondo::server::cycle_check {

// Depth-first search along the workloads' dependencies, starting from `start_nodes` in ascending
// byte order (every workload of the state when none are given) and taking the dependencies of a
// workload in descending byte order. Returns the name of the first workload reached again while
// it is still on the search path, the one at which a cycle closes, or nothing.
//
// Dependencies on workloads that the state does not hold, and start names that it does not
// hold, are skipped. Each workload is visited at most once per call; nothing is kept between
// calls. Writes trace records of the search and a debug record for a cycle found.
std::optional<std::string> dfs(const common::State& state,
                               std::optional<std::span<const std::string>> start_nodes);

}  // namespace krondo::server::cycle_check
