#pragma once

// The desired state together with what the server observes: execution states and agents.

#include <fmt/format.h>

#include <expected>
#include <string>

#include "common/src/objects/agent_map.h"
#include "common/src/objects/state.h"
#include "common/src/objects/workload_states_map.h"
#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

struct CompleteState {
  State desired_state;
  WorkloadStatesMap workload_states;
  AgentMap agents;

  // Keys `desiredState`, `workloadStates`, `agents`, always all three.
  yaml::Value to_yaml() const;
  // Every key is optional and defaults (an empty mapping gives the default complete state).
  static yaml::Result<CompleteState> from_yaml(const yaml::Value& value);

  krondix_base::CompleteState to_proto() const;
  // A message without desired state gives a state with an empty api version.
  static std::expected<CompleteState, std::string> from_proto(
      const krondix_base::CompleteState& message);

  bool operator==(const CompleteState&) const = default;
};

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::CompleteState> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::CompleteState& value, fmt::format_context& context) const
      -> fmt::format_context::iterator;
};
