#pragma once

// The desired state: format version, workloads by name, and named config values.

#include <fmt/format.h>

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "common/src/objects/config.h"
#include "common/src/objects/stored_workload_spec.h"
#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

inline constexpr std::string_view kApiVersion = "v0.1";

struct State {
  std::string api_version{kApiVersion};
  std::map<std::string, StoredWorkloadSpec> workloads;
  std::map<std::string, ConfigItem> configs;

  // Keys `apiVersion`, `workloads`, `configs`, always all three.
  yaml::Value to_yaml() const;
  // `apiVersion` is required; the maps default to empty.
  static yaml::Result<State> from_yaml(const yaml::Value& value);
  // Reads a whole manifest text; the error is the reader's message with its position.
  static std::expected<State, std::string> from_yaml_text(std::string_view text);

  krondix_base::State to_proto() const;
  static std::expected<State, std::string> from_proto(const krondix_base::State& message);

  static std::expected<void, std::string> verify_api_version(std::string_view api_version);
  std::expected<void, std::string> verify_configs_format() const;

  bool operator==(const State&) const = default;
};

}  // namespace krondo::common

// Debug renderings for log lines: the record's name and every field by name.
template <>
struct fmt::formatter<krondo::common::State> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::State& value, fmt::format_context& context) const
      -> fmt::format_context::iterator;
};
