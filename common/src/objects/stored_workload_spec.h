#pragma once

// A workload as it stands in the desired state under its name.

#include <fmt/format.h>

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "common/src/objects/control_interface_access.h"
#include "common/src/objects/file.h"
#include "common/src/objects/tag.h"
#include "common/src/objects/workload_enums.h"
#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

struct StoredWorkloadSpec {
  std::string agent;
  std::vector<Tag> tags;
  std::map<std::string, AddCondition> dependencies;
  RestartPolicy restart_policy = RestartPolicy::Never;
  std::string runtime;
  std::string runtime_config;
  ControlInterfaceAccess control_interface_access;
  std::map<std::string, std::string> configs;  // alias -> config key
  std::vector<File> files;

  // All nine keys in field order; map keys in ascending byte order.
  yaml::Value to_yaml() const;
  // `agent`, `runtime` and `runtimeConfig` are required; the rest default to empty / NEVER.
  static yaml::Result<StoredWorkloadSpec> from_yaml(const yaml::Value& value);

  krondix_base::Workload to_proto() const;
  static std::expected<StoredWorkloadSpec, std::string> from_proto(
      const krondix_base::Workload& message);

  // Checks the aliases and referenced config keys against "^[a-zA-Z0-9_-]*$".
  std::expected<void, std::string> verify_config_reference_format() const;

  bool operator==(const StoredWorkloadSpec&) const = default;
};

}  // namespace krondo::common

// Debug rendering for log lines: every field by name; file contents by their size.
template <>
struct fmt::formatter<krondo::common::StoredWorkloadSpec> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::StoredWorkloadSpec& value, fmt::format_context& context) const
      -> fmt::format_context::iterator;
};
