#pragma once

// The messages between the middleware and the server core. Both are closed variants: a new
// alternative makes every `std::visit` that does not handle it fail to compile.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/src/objects/agent_map.h"
#include "common/src/objects/complete_state.h"
#include "common/src/objects/workload_spec.h"
#include "common/src/objects/workload_state.h"
#include "krondix_base.pb.h"

namespace krondo::common {

struct AgentHello {
  std::string agent_name;
};

struct AgentGone {
  std::string agent_name;
};

// The new state and the paths to take from it; an empty mask replaces the whole desired state.
struct UpdateStateRequest {
  CompleteState state;
  std::vector<std::string> update_mask;
};

// The paths to return; an empty mask means the whole complete state.
struct CompleteStateRequest {
  std::vector<std::string> field_mask;
};

using RequestContent = std::variant<UpdateStateRequest, CompleteStateRequest>;

struct Request {
  std::string request_id;
  RequestContent request_content;
};

struct UpdateWorkloadState {
  std::vector<WorkloadState> workload_states;
};

struct Stop {};
struct Goodbye {};

using ToServer = std::variant<AgentHello, AgentLoadStatus, AgentGone, Request, UpdateWorkloadState,
                              Stop, Goodbye>;

struct ServerHello {
  std::optional<std::string> agent_name;
  std::vector<WorkloadSpec> added_workloads;
};

struct UpdateWorkload {
  std::vector<WorkloadSpec> added_workloads;
  std::vector<DeletedWorkload> deleted_workloads;
};

using FromServer =
    std::variant<ServerHello, UpdateWorkload, UpdateWorkloadState, krondix_base::Response, Stop>;

}  // namespace krondo::common

// Debug renderings for log lines: the alternative's name and its fields by name.
template <>
struct fmt::formatter<krondo::common::ToServer> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::ToServer& message, fmt::format_context& context) const
      -> fmt::format_context::iterator;
};

template <>
struct fmt::formatter<krondo::common::FromServer> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::FromServer& message, fmt::format_context& context) const
      -> fmt::format_context::iterator;
};

template <>
struct fmt::formatter<krondo::common::UpdateWorkloadState> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::UpdateWorkloadState& message,
              fmt::format_context& context) const -> fmt::format_context::iterator;
};
