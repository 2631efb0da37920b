/*
 * Keeps the agent, workload and id map of execution states up to date from workload specs,
 * reported states and agent disconnects, and answers lookups for one agent, all other agents or a
 * single instance. Lookups flatten entries into WorkloadState lists through one shared helper,
 * which walks the std::map levels in key order. YAML and protobuf conversion use the same
 * three-level nesting, and the formatter prints it that way too. Removal prunes workload and agent
 * levels it empties, so empty() means no instances after removals.
 */
#include "common/src/objects/workload_states_map.h"

#include "yaml/src/read.h"

namespace krondo::common {

void WorkloadStatesMap::initial_state(const std::vector<WorkloadSpec>& workloads) {
  for (const WorkloadSpec& workload : workloads) {
    const WorkloadInstanceName& name = workload.instance_name;
    // operator[] creates the agent and workload levels on first use, so a new instance needs no
    // separate insert step.
    IdMap& ids = states_[name.agent_name][name.workload_name];
    // An instance already present, such as one reported Running earlier, keeps its state; only
    // unknown ids get an initial one.
    if (ids.contains(name.id)) continue;
    ids.emplace(name.id, name.agent_name.empty() ? ExecutionState::not_scheduled()
                                                 : ExecutionState::initial());
  }
}

void WorkloadStatesMap::process_new_states(std::vector<WorkloadState> states) {
  for (WorkloadState& state : states) {
    const WorkloadInstanceName& name = state.instance_name;
    // Removed is never stored; the entry is deleted instead, so lookups return null. States apply
    // in order, so a later non-removed state for the same instance in this batch re-creates it.
    if (state.execution_state.is_removed()) {
      remove(name);
    } else {
      // Overwrites any earlier state, including one set earlier in this same batch. The vector was
      // taken by value, so moving out of it touches only this copy.
      states_[name.agent_name][name.workload_name][name.id] = std::move(state.execution_state);
    }
  }
}

void WorkloadStatesMap::agent_disconnected(const std::string& agent_name) {
  auto agent = states_.find(agent_name);
  // An unknown agent is ignored, and no entry is created for it.
  if (agent == states_.end()) return;
  for (auto& [workload_name, ids] : agent->second) {
    for (auto& [id, state] : ids) state = ExecutionState::agent_disconnected();
  }
}

void WorkloadStatesMap::remove(const WorkloadInstanceName& instance_name) {
  auto agent = states_.find(instance_name.agent_name);
  if (agent == states_.end() || agent->second.empty()) return;
  auto workload = agent->second.find(instance_name.workload_name);
  if (workload == agent->second.end()) return;
  // Erasing an absent id does nothing, but the checks below still run and prune levels that are
  // already empty.
  workload->second.erase(instance_name.id);
  if (workload->second.empty()) agent->second.erase(workload);
  // Removing the last instance of the last agent leaves states_ empty, so to_proto then returns
  // nothing.
  if (agent->second.empty()) states_.erase(agent);
}

void WorkloadStatesMap::append_states(const std::string& agent_name, const WorkloadMap& workloads,
                                      std::vector<WorkloadState>& out) {
  for (const auto& [workload_name, ids] : workloads) {
    for (const auto& [id, state] : ids) {
      // Output is ordered by workload name and then id, because both maps are sorted.
      out.push_back({WorkloadInstanceName{agent_name, workload_name, id}, state});
    }
  }
}

std::vector<WorkloadState> WorkloadStatesMap::get_workload_state_for_agent(
    const std::string& agent_name) const {
  std::vector<WorkloadState> result;
  auto agent = states_.find(agent_name);
  // An agent that is not in the map gives an empty list.
  if (agent != states_.end()) append_states(agent_name, agent->second, result);
  return result;
}

std::vector<WorkloadState> WorkloadStatesMap::get_workload_state_excluding_agent(
    const std::string& agent_name) const {
  std::vector<WorkloadState> result;
  for (const auto& [name, workloads] : states_) {
    // Only names are compared, so naming an agent that is absent excludes nothing and returns
    // every instance.
    if (name != agent_name) append_states(name, workloads, result);
  }
  return result;
}

const ExecutionState* WorkloadStatesMap::get_workload_state_for_workload(
    const WorkloadInstanceName& name) const {
  auto agent = states_.find(name.agent_name);
  if (agent == states_.end()) return nullptr;
  auto workload = agent->second.find(name.workload_name);
  if (workload == agent->second.end()) return nullptr;
  auto id = workload->second.find(name.id);
  // The pointer refers into the map. It stays valid until that entry is erased, for example by
  // remove or by a Removed state.
  return id == workload->second.end() ? nullptr : &id->second;
}

yaml::Value WorkloadStatesMap::to_yaml() const {
  yaml::Mapping agents;
  for (const auto& [agent_name, workloads] : states_) {
    yaml::Mapping workload_mapping;
    for (const auto& [workload_name, ids] : workloads) {
      yaml::Mapping id_mapping;
      for (const auto& [id, state] : ids) id_mapping.insert_or_assign(id, state.to_yaml());
      workload_mapping.insert_or_assign(workload_name, yaml::Value(std::move(id_mapping)));
    }
    agents.insert_or_assign(agent_name, yaml::Value(std::move(workload_mapping)));
  }
  return yaml::Value(std::move(agents));
}

yaml::Result<WorkloadStatesMap> WorkloadStatesMap::from_yaml(const yaml::Value& value) {
  // The three levels are read inside out. Each level is a string-keyed mapping whose values are
  // read by the next lambda, with ExecutionState::from_yaml at the bottom; a failure at any level
  // surfaces as the error of the outer read.
  auto read_ids = [](const yaml::Value& v) {
    return yaml::read_string_map<IdMap>(v, ExecutionState::from_yaml);
  };
  auto read_workloads = [&](const yaml::Value& v) {
    return yaml::read_string_map<WorkloadMap>(v, read_ids);
  };
  auto states = yaml::read_string_map<AgentMap>(value, read_workloads);
  if (!states) return std::unexpected(states.error());
  WorkloadStatesMap map;
  map.states_ = std::move(*states);
  return map;
}

std::optional<krondix_base::WorkloadStatesMap> WorkloadStatesMap::to_proto() const {
  // An empty map gives no message at all rather than an empty one.
  if (states_.empty()) return std::nullopt;
  krondix_base::WorkloadStatesMap message;
  auto* agents = message.mutable_agent_state_map();
  for (const auto& [agent_name, workloads] : states_) {
    // Protobuf map operator[] inserts the agent and workload entries on first access.
    auto* workload_map = (*agents)[agent_name].mutable_wl_name_state_map();
    for (const auto& [workload_name, ids] : workloads) {
      auto* id_map = (*workload_map)[workload_name].mutable_id_state_map();
      for (const auto& [id, state] : ids) (*id_map)[id] = state.to_proto();
    }
  }
  return message;
}

WorkloadStatesMap WorkloadStatesMap::from_proto(const krondix_base::WorkloadStatesMap& message) {
  WorkloadStatesMap map;
  for (const auto& [agent_name, workloads] : message.agent_state_map()) {
    // Agent and workload entries are created even when the message holds no ids under them, so
    // empty levels can appear here, unlike after remove.
    WorkloadMap& workload_map = map.states_[agent_name];
    for (const auto& [workload_name, ids] : workloads.wl_name_state_map()) {
      IdMap& id_map = workload_map[workload_name];
      for (const auto& [id, state] : ids.id_state_map()) {
        id_map.emplace(id, ExecutionState::from_proto(state));
      }
    }
  }
  return map;
}

}  // namespace krondo::common

// Nested by agent, workload name and instance id, like the map itself.
auto fmt::formatter<krondo::common::WorkloadStatesMap>::format(
    const krondo::common::WorkloadStatesMap& map, fmt::format_context& context) const
    -> fmt::format_context::iterator {
  auto out = fmt::format_to(context.out(), "WorkloadStatesMap {{");
  // Separators start empty and become ", " after the first item. The agent level starts with a
  // blank, giving text such as WorkloadStatesMap { "A": {"w": {...}} }.
  const char* agent_separator = " ";
  for (const auto& [agent, workloads] : map.data()) {
    out = fmt::format_to(out, "{}{:?}: {{", agent_separator, agent);
    const char* workload_separator = "";
    for (const auto& [workload, ids] : workloads) {
      out = fmt::format_to(out, "{}{:?}: {{", workload_separator, workload);
      const char* id_separator = "";
      for (const auto& [id, state] : ids) {
        out = fmt::format_to(out, "{}{:?}: ExecutionState {{ state: {}, additional_info: {:?} }}",
                             id_separator, id, state.state_to_string(), state.additional_info);
        id_separator = ", ";
      }
      out = fmt::format_to(out, "}}");
      workload_separator = ", ";
    }
    out = fmt::format_to(out, "}}");
    agent_separator = ", ";
  }
  // The closing blank is written only for a non-empty map, so an empty one prints as
  // WorkloadStatesMap {}.
  return fmt::format_to(out, "{}}}", map.empty() ? "" : " ");
}
