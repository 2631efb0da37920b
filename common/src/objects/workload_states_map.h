#pragma once

// The last known execution state of every workload instance: agent name -> workload name ->
// instance id -> execution state.

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/src/objects/execution_state.h"
#include "common/src/objects/workload_instance_name.h"
#include "common/src/objects/workload_spec.h"
#include "common/src/objects/workload_state.h"
#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

class WorkloadStatesMap {
 public:
  using IdMap = std::map<std::string, ExecutionState>;
  using WorkloadMap = std::map<std::string, IdMap>;
  using AgentMap = std::map<std::string, WorkloadMap>;

  // Gives each workload's instance its initial state (NotScheduled without an agent, else
  // Pending(Initial)) unless that exact instance has a state already.
  void initial_state(const std::vector<WorkloadSpec>& workloads);
  // Applies the states in order: Removed removes the instance, any other state is stored.
  void process_new_states(std::vector<WorkloadState> states);
  // Every state under the agent becomes AgentDisconnected; the entries stay.
  void agent_disconnected(const std::string& agent_name);
  // Removes the instance and prunes emptied levels.
  void remove(const WorkloadInstanceName& instance_name);

  std::vector<WorkloadState> get_workload_state_for_agent(const std::string& agent_name) const;
  std::vector<WorkloadState> get_workload_state_excluding_agent(
      const std::string& agent_name) const;
  const ExecutionState* get_workload_state_for_workload(const WorkloadInstanceName& name) const;

  const AgentMap& data() const { return states_; }
  bool empty() const { return states_.empty(); }

  yaml::Value to_yaml() const;
  static yaml::Result<WorkloadStatesMap> from_yaml(const yaml::Value& value);

  // None for an empty map: the message is then left out.
  std::optional<krondix_base::WorkloadStatesMap> to_proto() const;
  static WorkloadStatesMap from_proto(const krondix_base::WorkloadStatesMap& message);

  bool operator==(const WorkloadStatesMap&) const = default;

 private:
  static void append_states(const std::string& agent_name, const WorkloadMap& workloads,
                            std::vector<WorkloadState>& out);

  AgentMap states_;
};

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::WorkloadStatesMap> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::WorkloadStatesMap& value, fmt::format_context& context) const
      -> fmt::format_context::iterator;
};
