#pragma once

// Which workloads must outlive which. When workload A was started only once workload B was
// running, B must not be deleted while A is pending or running. The graph keeps, per workload
// name B, the workloads that depend on B in that way, and turns them into the delete conditions
// that agents enforce when they delete B. The server core owns it; no locking.

#include <map>
#include <span>
#include <string>
#include <unordered_map>

#include "common/src/objects/workload_enums.h"
#include "common/src/objects/workload_spec.h"
#include "common/src/objects/workload_state.h"

namespace krondo::server {

class DeleteGraph {
 public:
  // Dependent workload name -> what it must reach before the dependency may go.
  using Dependents = std::map<std::string, common::DeleteCondition>;
  // Dependency workload name -> its dependents. Names, not instances: agent and config hash
  // play no part.
  using Graph = std::unordered_map<std::string, Dependents>;

  // Records every running-dependency (`AddCondRunning`) of the added workloads: the dependency
  // may be deleted once the dependent is neither pending nor running. Entries are only ever
  // added or overwritten here, never removed.
  void insert(std::span<const common::WorkloadSpec> added_workloads);

  // Gives each deleted workload that others depend on a copy of its dependents as delete
  // conditions, replacing what it held; the others are left as they are.
  void apply_delete_conditions_to(std::span<common::DeletedWorkload> deleted_workloads) const;

  // Drops the whole entry of every workload reported `Removed`, whatever its agent and id, with
  // a debug record for each entry dropped.
  void remove_deleted_workloads_from_delete_graph(
      std::span<const common::WorkloadState> workload_states);

  const Graph& graph() const { return graph_; }

 private:
  Graph graph_;
};

}  // namespace krondo::server
