/*
 * Carries out the state update and the complete-state query. An update builds a candidate desired
 * state from the request and the mask, renders its workloads, checks each one, compares them with
 * the last rendered workloads and runs the cycle check from the added workloads. Every failure
 * returns before `state_`, `rendered_workloads_` or the delete graph is written. The query turns
 * the full state into its proto form and copies each masked path into an empty object.
 */
#include "server/src/krondo_server/server_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "common/src/logging/log.h"
#include "common/src/state_manipulation/object.h"
#include "common/src/state_manipulation/path.h"
#include "common/src/std_extensions/extended_result.h"
#include "server/src/krondo_server/cycle_check.h"
#include "yaml/src/emit.h"

namespace krondo::server {
namespace {

constexpr std::string_view kTarget = "krondod::krondo_server::server_state";
constexpr std::string_view kDesiredState = "desiredState";

UpdateStateError result_invalid(std::string reason) {
  return UpdateStateError{UpdateStateError::Kind::ResultInvalid, std::move(reason)};
}

// The workloads of `rendered` whose specification differs from `current`, or that are new, to
// add; and those of `current` that are gone or changed, to delete.
AddedDeletedWorkloads compare(const std::map<std::string, common::WorkloadSpec>& current,
                              const std::map<std::string, common::WorkloadSpec>& rendered) {
  // A changed workload appears in both lists. For example, current {a, b} and rendered {b', c}
  // give deleted a and b, and added b' and c. Deleted entries start without conditions; `update`
  // fills them in from the delete graph.
  AddedDeletedWorkloads changes;
  for (const auto& [name, old_workload] : current) {
    const auto it = rendered.find(name);
    if (it == rendered.end()) {
      changes.deleted.push_back(common::DeletedWorkload{old_workload.instance_name, {}});
    } else if (it->second != old_workload) {
      changes.added.push_back(it->second);
      changes.deleted.push_back(common::DeletedWorkload{old_workload.instance_name, {}});
    }
  }
  for (const auto& [name, new_workload] : rendered) {
    if (!current.contains(name)) changes.added.push_back(new_workload);
  }
  return changes;
}

// Whether the mask entry reaches into the desired state, so that the answer must carry its api
// version to be readable.
bool names_desired_state(const std::string& entry) {
  // This is a prefix match, so an entry such as "desiredState.workloads.nginx" counts too.
  return entry.size() >= kDesiredState.size() && entry.starts_with(kDesiredState);
}

// Applies a mask whose entries all name whole parts of the desired state (the state itself, its
// workloads or its configs) by taking those parts from the request. This is what setting the
// same paths through the state trees gives, since both trees always hold these nodes, without
// converting both complete states; replacing all workloads is the common update. Nothing when
// an entry reaches elsewhere.
std::optional<common::State> whole_parts_candidate(const common::State& current,
                                                   common::State& requested,
                                                   const std::vector<std::string>& update_mask) {
  constexpr std::string_view kWorkloads = "desiredState.workloads";
  constexpr std::string_view kConfigs = "desiredState.configs";
  // `all_of` is true for an empty mask, but `masked_candidate` returns before calling this when
  // the mask is empty.
  const bool whole_parts = std::ranges::all_of(update_mask, [&](const std::string& entry) {
    return entry == kDesiredState || entry == kWorkloads || entry == kConfigs;
  });
  if (!whole_parts) return std::nullopt;
  const auto names = [&](std::string_view part) {
    return std::ranges::find(update_mask, part) != update_mask.end();
  };
  // Naming the whole desired state overrides the other entries; `requested` is moved from, and its
  // caller does not read it afterwards.
  if (names(kDesiredState)) return std::move(requested);
  common::State candidate = current;
  if (names(kWorkloads)) candidate.workloads = std::move(requested.workloads);
  if (names(kConfigs)) candidate.configs = std::move(requested.configs);
  return candidate;
}

}  // namespace

// The switch covers every kind; the final return is reached only for a value outside the enum.
std::string UpdateStateError::to_string() const {
  switch (kind) {
    case Kind::FieldNotFound: return "Could not find field " + text;
    case Kind::ResultInvalid: return "Resulting State is invalid, reason: '" + text + "'";
    case Kind::CyclicDependency: return "workload dependency '" + text + "' is part of a cycle.";
  }
  return text;
}

std::expected<common::State, UpdateStateError> ServerState::masked_candidate(
    common::CompleteState new_state, const std::vector<std::string>& update_mask) const {
  // An empty mask takes the request's desired state as a whole; the request's agents and workload
  // states are ignored.
  if (update_mask.empty()) return std::move(new_state.desired_state);
  if (auto desired = whole_parts_candidate(state_.desired_state, new_state.desired_state,
                                           update_mask)) {
    return std::move(*desired);
  }
  // General case: both complete states become generic objects, and the entries are applied in mask
  // order, so a later entry can overwrite what an earlier one set.
  common::Object current = common::Object::from_complete_state(state_);
  const common::Object requested = common::Object::from_complete_state(new_state);
  for (const std::string& entry : update_mask) {
    const common::Path path(entry);
    std::expected<void, std::string> applied;
    // A path missing from the request is removed from the current state. The first set or remove
    // that fails stops the update with `FieldNotFound` carrying that path.
    if (const yaml::Value* value = requested.get(path)) {
      applied = current.set(path, *value);
    } else {
      applied = current.remove(path);
    }
    if (!applied) {
      return std::unexpected(
          UpdateStateError{UpdateStateError::Kind::FieldNotFound, path.to_string()});
    }
  }
  // The edited object must still parse as a complete state; only its desired state is kept.
  auto candidate = current.to_complete_state();
  if (!candidate) {
    return std::unexpected(
        result_invalid("Could not parse into CompleteState: '" + candidate.error() + "'"));
  }
  return std::move(candidate->desired_state);
}

std::expected<UpdateOutcome, UpdateStateError> ServerState::update(
    common::CompleteState new_state, const std::vector<std::string>& update_mask) {
  auto candidate = masked_candidate(std::move(new_state), update_mask);
  if (!candidate) return std::unexpected(std::move(candidate.error()));
  common::State& desired = *candidate;

  // Rendering and the format checks run before anything is compared; the first invalid workload,
  // in map order, aborts the update.
  auto rendered = config_renderer_.render_workloads(desired.workloads, desired.configs);
  if (!rendered) return std::unexpected(result_invalid(rendered.error().to_string()));
  for (const auto& [name, workload] : *rendered) {
    if (auto valid = workload.verify_fields_format(); !valid) {
      return std::unexpected(result_invalid(std::move(valid.error())));
    }
  }

  AddedDeletedWorkloads changes = compare(rendered_workloads_, *rendered);
  // Nothing to start or stop: the new desired state is still kept, while the rendered workloads
  // and the delete graph stay as they are.
  if (changes.added.empty() && changes.deleted.empty()) {
    state_.desired_state = std::move(desired);
    return NothingToDo{};
  }

  // Only added workloads that have dependencies seed the search, which runs on the unrendered
  // desired state; an empty list searches nothing.
  std::vector<std::string> start_nodes;
  for (const auto& workload : changes.added) {
    if (!workload.dependencies.empty()) start_nodes.push_back(workload.instance_name.workload_name);
  }
  if (auto cycle = cycle_check::dfs(desired, std::span<const std::string>(start_nodes))) {
    return std::unexpected(UpdateStateError{UpdateStateError::Kind::CyclicDependency, *cycle});
  }

  // Inserting first means that a dependency replaced in this same update already carries the
  // conditions of the dependents added with it.
  delete_graph_.insert(changes.added);
  delete_graph_.apply_delete_conditions_to(changes.deleted);
  state_.desired_state = std::move(desired);
  rendered_workloads_ = std::move(*rendered);
  return changes;
}

std::expected<krondix_base::CompleteState, std::string>
ServerState::get_complete_state_by_field_mask(
    common::CompleteStateRequest request, const common::WorkloadStatesMap& workload_states) const {
  // The snapshot pairs the desired state and agents with the workload states that the caller
  // passes in.
  common::CompleteState snapshot{state_.desired_state, workload_states, state_.agents};
  krondix_base::CompleteState full = snapshot.to_proto();
  std::vector<std::string>& mask = request.field_mask;
  if (mask.empty()) return full;

  // The api version is added so that an answer that contains desired-state parts stays readable.
  if (std::ranges::any_of(mask, names_desired_state)) {
    mask.emplace_back("desiredState.apiVersion");
  }
  const common::Object current = common::Object::from_proto(full);
  // The YAML dump is built only when debug records for this target are enabled.
  if (log::enabled(log::Level::Debug, kTarget)) {
    log::debug(kTarget, "Current state: {}",
               yaml::to_text(current.data()).value_or("(not representable as YAML text)"));
  }
  common::Object result;
  for (const std::string& entry : mask) {
    const common::Path path(entry);
    const yaml::Value* value = current.get(path);
    // A missing field is skipped with a debug record, not treated as an error, so the answer
    // simply lacks it.
    if (value == nullptr) {
      log::debug(kTarget,
                 "Result for CompleteState incomplete, as requested field does not exist:\n   "
                 "field: {}",
                 entry);
      continue;
    }
    if (auto set = result.set(path, *value); !set) return std::unexpected(std::move(set.error()));
  }
  // The assembled object must convert back into the proto; otherwise the query fails with the
  // reason.
  auto answer = result.to_proto();
  if (!answer) {
    return std::unexpected("The result for CompleteState is invalid: '" + answer.error() + "'");
  }
  return std::move(*answer);
}

}  // namespace krondo::server
