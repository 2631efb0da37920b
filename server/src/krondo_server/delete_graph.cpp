/*
 * Keeps the map from a dependency name to its dependents up to date and reads it. `insert` fills
 * it from added workloads, `apply_delete_conditions_to` copies entries onto workloads being
 * deleted, and `remove_deleted_workloads_from_delete_graph` drops entries as workloads are
 * reported removed.
 */
#include "server/src/krondo_server/delete_graph.h"

#include <string_view>

#include "common/src/logging/log.h"

namespace krondo::server {
namespace {

constexpr std::string_view kTarget = "krondod::krondo_server::delete_graph";

}  // namespace

void DeleteGraph::insert(std::span<const common::WorkloadSpec> added_workloads) {
  for (const common::WorkloadSpec& workload : added_workloads) {
    for (const auto& [dependency, condition] : workload.dependencies) {
      if (condition != common::AddCondition::AddCondRunning) continue;
      // `operator[]` creates an empty dependents map for a new dependency, and `insert_or_assign`
      // overwrites a dependent that is already recorded instead of adding it twice.
      graph_[dependency].insert_or_assign(workload.instance_name.workload_name,
                                          common::DeleteCondition::DelCondNotPendingNorRunning);
    }
  }
}

void DeleteGraph::apply_delete_conditions_to(
    std::span<common::DeletedWorkload> deleted_workloads) const {
  for (common::DeletedWorkload& deleted : deleted_workloads) {
    const auto entry = graph_.find(deleted.instance_name.workload_name);
    if (entry != graph_.end()) deleted.dependencies = entry->second;
  }
}

void DeleteGraph::remove_deleted_workloads_from_delete_graph(
    std::span<const common::WorkloadState> workload_states) {
  for (const common::WorkloadState& state : workload_states) {
    if (!state.execution_state.is_removed()) continue;
    // `erase` returns the number of entries removed, so only the first report of a name in a call
    // logs; later reports of that name find nothing.
    if (graph_.erase(state.instance_name.workload_name) > 0) {
      log::debug(kTarget, "Removed '{}' from delete graph.", state.instance_name);
    }
  }
}

}  // namespace krondo::server
