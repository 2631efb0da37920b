/*
 * Converts the complete state, made of the desired state, the workload states and the agents,
 * between YAML, protobuf and text by handing each part to its own converter. YAML uses camelCase
 * top-level keys, all optional on reading. Protobuf always carries the desired state, and the
 * other two parts only when their converters produce a message.
 */
#include "common/src/objects/complete_state.h"

#include "yaml/src/read.h"

namespace krondo::common {

yaml::Value CompleteState::to_yaml() const {
  return yaml::MappingBuilder(3)
      .add("desiredState", desired_state.to_yaml())
      .add("workloadStates", workload_states.to_yaml())
      .add("agents", agents.to_yaml())
      .build();
}

yaml::Result<CompleteState> CompleteState::from_yaml(const yaml::Value& value) {
  CompleteState state;
  yaml::RecordReader record(value, "struct CompleteState");
  // A missing key leaves that part default-constructed.
  record.optional("desiredState", state.desired_state, State::from_yaml)
      .optional("workloadStates", state.workload_states, WorkloadStatesMap::from_yaml)
      .optional("agents", state.agents, AgentMap::from_yaml);
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  return state;
}

krondix_base::CompleteState CompleteState::to_proto() const {
  krondix_base::CompleteState message;
  *message.mutable_desired_state() = desired_state.to_proto();
  // Each part is set only when its converter returns a message; AgentMap returns none when it is
  // empty.
  if (auto states = workload_states.to_proto())
    *message.mutable_workload_states() = std::move(*states);
  if (auto agent_map = agents.to_proto()) *message.mutable_agents() = std::move(*agent_map);
  return message;
}

std::expected<CompleteState, std::string> CompleteState::from_proto(
    const krondix_base::CompleteState& message) {
  // desired_state() of an absent field is the empty message: empty api version, no maps.
  auto desired = State::from_proto(message.desired_state());
  if (!desired) return std::unexpected(desired.error());
  CompleteState state;
  state.desired_state = std::move(*desired);
  // Unset fields keep their default-constructed parts, which mirrors the fields that to_proto
  // leaves out.
  if (message.has_workload_states()) {
    state.workload_states = WorkloadStatesMap::from_proto(message.workload_states());
  }
  if (message.has_agents()) state.agents = AgentMap::from_proto(message.agents());
  return state;
}

}  // namespace krondo::common

auto fmt::formatter<krondo::common::CompleteState>::format(
    const krondo::common::CompleteState& state, fmt::format_context& context) const
    -> fmt::format_context::iterator {
  return fmt::format_to(context.out(),
                        "CompleteState {{ desired_state: {}, workload_states: {}, agents: {} }}",
                        state.desired_state, state.workload_states, state.agents);
}
