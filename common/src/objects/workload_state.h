#pragma once

// One workload instance with its execution state: the unit of state reports.

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "common/src/objects/execution_state.h"
#include "common/src/objects/workload_instance_name.h"
#include "krondix_base.pb.h"

namespace krondo::common {

struct WorkloadState {
  WorkloadInstanceName instance_name;
  ExecutionState execution_state;

  krondix_base::WorkloadState to_proto() const;
  // None when the message has no instance name to build from.
  static std::optional<WorkloadState> from_proto(const krondix_base::WorkloadState& message);

  bool operator==(const WorkloadState&) const = default;
};

// Converts a reported list; a state without an instance name is dropped with a WARN record,
// the others are kept in order.
std::vector<WorkloadState> workload_states_from_proto(
    const google::protobuf::RepeatedPtrField<krondix_base::WorkloadState>& messages);

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::WorkloadState> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::WorkloadState& state, fmt::format_context& context) const {
    return fmt::format_to(context.out(),
                          "WorkloadState {{ instance_name: {}, execution_state: {} }}",
                          state.instance_name, state.execution_state);
  }
};
