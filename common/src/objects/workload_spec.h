#pragma once

// A workload with its instance name, as the server hands it to agents, and the record of a
// workload an agent must delete.

#include <fmt/format.h>

#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/src/objects/control_interface_access.h"
#include "common/src/objects/file.h"
#include "common/src/objects/stored_workload_spec.h"
#include "common/src/objects/tag.h"
#include "common/src/objects/workload_enums.h"
#include "common/src/objects/workload_instance_name.h"

namespace krondo::common {

struct WorkloadSpec {
  WorkloadInstanceName instance_name;
  std::vector<Tag> tags;
  std::map<std::string, AddCondition> dependencies;
  RestartPolicy restart_policy = RestartPolicy::Never;
  std::string runtime;
  std::string runtime_config;
  std::vector<File> files;
  ControlInterfaceAccess control_interface_access;

  // Names the instance after the stored spec's agent, the given workload name and the config
  // hash of its runtime configuration; drops the config aliases.
  static WorkloadSpec from_stored(std::string workload_name, StoredWorkloadSpec stored);

  // Checks the workload name, its length, the agent name and the access rules' filter masks.
  std::expected<void, std::string> verify_fields_format() const;

  bool operator==(const WorkloadSpec&) const = default;
};

struct DeletedWorkload {
  WorkloadInstanceName instance_name;
  std::map<std::string, DeleteCondition> dependencies;

  bool operator==(const DeletedWorkload&) const = default;
};

inline constexpr std::size_t kMaxWorkloadNameLength = 63;

// Groups added and deleted workloads by agent name, keeping the input order within each group.
// Added workloads of an empty agent name are dropped unless that group already exists.
std::map<std::string, std::pair<std::vector<WorkloadSpec>, std::vector<DeletedWorkload>>>
get_workloads_per_agent(std::vector<WorkloadSpec> added, std::vector<DeletedWorkload> deleted);

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::WorkloadSpec> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::WorkloadSpec& spec, fmt::format_context& context) const {
    return fmt::format_to(context.out(),
                          "WorkloadSpec {{ instance_name: {}, runtime: {:?}, restart_policy: {}, "
                          "dependencies: {}, tags: {}, files: {} }}",
                          spec.instance_name, spec.runtime,
                          krondo::common::to_string(spec.restart_policy), spec.dependencies.size(),
                          spec.tags.size(), spec.files.size());
  }
};

template <>
struct fmt::formatter<krondo::common::DeletedWorkload> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::DeletedWorkload& deleted, fmt::format_context& context) const {
    auto out =
        fmt::format_to(context.out(), "DeletedWorkload {{ instance_name: {}, dependencies: {{",
                       deleted.instance_name);
    const char* separator = " ";
    for (const auto& [name, condition] : deleted.dependencies) {
      out =
          fmt::format_to(out, "{}{:?}: {}", separator, name, krondo::common::to_string(condition));
      separator = ", ";
    }
    return fmt::format_to(out, " }} }}");
  }
};
