/*
 * Turns a stored workload into one addressed by an instance name, checks the format of its names
 * and access rules, and sorts added and deleted workloads into per-agent groups.
 */
#include "common/src/objects/workload_spec.h"

#include "common/src/objects/name_format.h"

namespace krondo::common {

WorkloadSpec WorkloadSpec::from_stored(std::string workload_name, StoredWorkloadSpec stored) {
  // The builder chain finishes before the return statement, so the hash is taken from
  // runtime_config before that string is moved into the result; stored.agent is moved out here and
  // not read again.
  WorkloadInstanceName instance_name = WorkloadInstanceNameBuilder()
                                           .agent_name(std::move(stored.agent))
                                           .workload_name(std::move(workload_name))
                                           .config(stored.runtime_config)
                                           .build();
  // The braces follow WorkloadSpec's member order; stored.configs has no counterpart and is
  // dropped.
  return {std::move(instance_name),       std::move(stored.tags),
          std::move(stored.dependencies), stored.restart_policy,
          std::move(stored.runtime),      std::move(stored.runtime_config),
          std::move(stored.files),        std::move(stored.control_interface_access)};
}

namespace {
bool has_empty_filter_mask(const std::vector<AccessRightsRule>& rules) {
  for (const AccessRightsRule& rule : rules) {
    // Each rule is read as its StateRule alternative; a single empty mask anywhere, e.g. the
    // second of {"ok", ""}, returns true.
    for (const std::string& mask : std::get<StateRule>(rule).filter_mask) {
      if (mask.empty()) return true;
    }
  }
  return false;
}
}  // namespace

std::expected<void, std::string> WorkloadSpec::verify_fields_format() const {
  const std::string& workload_name = instance_name.workload_name;
  if (!is_non_empty_name(workload_name)) {
    return std::unexpected(
        fmt::format("Unsupported workload name. Received '{}', expected to have characters in {}",
                    workload_name, kNonEmptyNamePattern));
  }
  // Coming after the pattern check, this means a 71-character name with a period reports the
  // unsupported name, not its length; 63 characters pass, 64 fail.
  if (workload_name.size() > kMaxWorkloadNameLength) {
    return std::unexpected(
        fmt::format("Workload name length {} exceeds the maximum limit of {} characters",
                    workload_name.size(), kMaxWorkloadNameLength));
  }
  if (!is_non_empty_name(instance_name.agent_name)) {
    return std::unexpected(
        fmt::format("Unsupported krondel name. Received '{}', expected to have characters in {}",
                    instance_name.agent_name, kNonEmptyNamePattern));
  }
  if (has_empty_filter_mask(control_interface_access.allow_rules) ||
      has_empty_filter_mask(control_interface_access.deny_rules)) {
    return std::unexpected("Empty filter masks are not allowed in Control Interface access rules");
  }
  return {};
}

std::map<std::string, std::pair<std::vector<WorkloadSpec>, std::vector<DeletedWorkload>>>
get_workloads_per_agent(std::vector<WorkloadSpec> added, std::vector<DeletedWorkload> deleted) {
  std::map<std::string, std::pair<std::vector<WorkloadSpec>, std::vector<DeletedWorkload>>> result;
  for (WorkloadSpec& workload : added) {
    // Only non-empty names create groups in this loop, and the map starts empty, so an addition
    // with an empty agent name never finds a group and is always dropped.
    auto found = result.find(workload.instance_name.agent_name);
    if (found != result.end()) {
      found->second.first.push_back(std::move(workload));
    } else if (!workload.instance_name.agent_name.empty()) {
      std::string agent = workload.instance_name.agent_name;
      result[std::move(agent)].first.push_back(std::move(workload));
    }
  }
  for (DeletedWorkload& workload : deleted) {
    // Deletions always get a group, even under an empty agent name; because this loop runs after
    // the additions, such a group never takes in the dropped additions.
    result[workload.instance_name.agent_name].second.push_back(std::move(workload));
  }
  return result;
}

}  // namespace krondo::common
