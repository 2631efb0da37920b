#pragma once

// The desired state with everything derived from it, and the two operations on it: the update
// by update mask, which is all-or-nothing, and the complete-state query by field mask.
//
// Owned by the server core's single thread; no locking.

#include <expected>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "common/src/commands.h"
#include "common/src/objects/complete_state.h"
#include "common/src/objects/workload_spec.h"
#include "common/src/objects/workload_states_map.h"
#include "krondix_base.pb.h"
#include "server/src/krondo_server/config_renderer.h"
#include "server/src/krondo_server/delete_graph.h"

namespace krondo::server {

struct UpdateStateError {
  enum class Kind { FieldNotFound, ResultInvalid, CyclicDependency };
  Kind kind;
  std::string text;  // the path, the reason or the workload name

  std::string to_string() const;
  bool operator==(const UpdateStateError&) const = default;
};

// An accepted update that changes the running workloads.
struct AddedDeletedWorkloads {
  std::vector<common::WorkloadSpec> added;
  std::vector<common::DeletedWorkload> deleted;
};

// What an accepted update means: nothing to do, or workloads to add and delete.
struct NothingToDo {};
using UpdateOutcome = std::variant<NothingToDo, AddedDeletedWorkloads>;

class ServerState {
 public:
  // Takes over the masked paths of `new_state` (or all of it for an empty mask), renders and
  // checks the result, and commits it only when everything succeeds.
  std::expected<UpdateOutcome, UpdateStateError> update(
      common::CompleteState new_state, const std::vector<std::string>& update_mask);

  // The complete state in its control-API form, restricted to the paths of the field mask.
  std::expected<krondix_base::CompleteState, std::string> get_complete_state_by_field_mask(
      common::CompleteStateRequest request, const common::WorkloadStatesMap& workload_states) const;

  const common::CompleteState& state() const { return state_; }
  common::AgentMap& agents() { return state_.agents; }
  const common::AgentMap& agents() const { return state_.agents; }
  const std::map<std::string, common::WorkloadSpec>& rendered_workloads() const {
    return rendered_workloads_;
  }
  DeleteGraph& delete_graph() { return delete_graph_; }

 private:
  // The desired state the update asks for: the request's where the mask names nothing, else
  // the current one with the masked paths taken from the request.
  std::expected<common::State, UpdateStateError> masked_candidate(
      common::CompleteState new_state, const std::vector<std::string>& update_mask) const;

  common::CompleteState state_;
  ConfigRenderer config_renderer_;
  std::map<std::string, common::WorkloadSpec> rendered_workloads_;
  DeleteGraph delete_graph_;
};

}  // namespace krondo::server
