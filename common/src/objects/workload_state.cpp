/*
 * Converts workload states between the struct and its protobuf message, either one at a time or as
 * a reported list. A message is rejected only when its instance name is missing, and list
 * conversion drops such messages and logs a warning.
 */
#include "common/src/objects/workload_state.h"

#include "common/src/logging/log.h"

namespace krondo::common {

krondix_base::WorkloadState WorkloadState::to_proto() const {
  krondix_base::WorkloadState message;
  *message.mutable_instance_name() = instance_name.to_proto();
  *message.mutable_execution_state() = execution_state.to_proto();
  return message;
}

std::optional<WorkloadState> WorkloadState::from_proto(const krondix_base::WorkloadState& message) {
  if (!message.has_instance_name()) return std::nullopt;
  // The fallback applies when the execution state is absent. It is Failed(Unknown) with an
  // explanatory info text, so a message carrying only a name still yields a usable state.
  WorkloadState result{
      WorkloadInstanceName::from_proto(message.instance_name()),
      ExecutionState{Failed{FailedSubstate::Unknown}, "Cannot covert, proceeding with unknown"}};
  if (message.has_execution_state()) {
    result.execution_state = ExecutionState::from_proto(message.execution_state());
  }
  return result;
}

std::vector<WorkloadState> workload_states_from_proto(
    const google::protobuf::RepeatedPtrField<krondix_base::WorkloadState>& messages) {
  std::vector<WorkloadState> states;
  // Reserves room for every message even though some may be dropped, so the result can end up
  // shorter than the input.
  states.reserve(static_cast<std::size_t>(messages.size()));
  for (const krondix_base::WorkloadState& message : messages) {
    if (auto state = WorkloadState::from_proto(message)) {
      states.push_back(std::move(*state));
    } else {
      log::warn("common::objects::workload_state",
                "Dropping a workload state without an instance name");
    }
  }
  return states;
}

}  // namespace krondo::common
