/*
 * Converts the desired state between YAML, manifest text and the protobuf message, and checks its
 * version and config names. Each workload and config entry is handed to StoredWorkloadSpec or
 * ConfigItem, and their errors pass up unchanged. Verification is separate from reading: a state
 * read from YAML or protobuf is not checked until the verify functions are called.
 */
#include "common/src/objects/state.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/src/objects/name_format.h"
#include "yaml/src/parse.h"
#include "yaml/src/read.h"

namespace krondo::common {

yaml::Value State::to_yaml() const {
  yaml::Mapping workload_mapping;
  workload_mapping.reserve(workloads.size());
  for (const auto& [name, workload] : workloads) {
    workload_mapping.insert_or_assign(name, workload.to_yaml());
  }
  yaml::Mapping config_mapping;
  config_mapping.reserve(configs.size());
  // The maps come from std::map, so keys are unique and insert_or_assign never overwrites an
  // entry.
  for (const auto& [key, item] : configs) config_mapping.insert_or_assign(key, item.to_yaml());
  return yaml::MappingBuilder(3)
      .add("apiVersion", yaml::Value(api_version))
      .add("workloads", yaml::Value(std::move(workload_mapping)))
      .add("configs", yaml::Value(std::move(config_mapping)))
      .build();
}

yaml::Result<State> State::from_yaml(const yaml::Value& value) {
  State state;
  yaml::RecordReader record(value, "struct State");
  record.required("apiVersion", state.api_version, yaml::read_string)
      .optional("workloads", state.workloads,
                [](const yaml::Value& v) {
                  return yaml::read_string_map<std::map<std::string, StoredWorkloadSpec>>(
                      v, StoredWorkloadSpec::from_yaml);
                })
      .optional("configs", state.configs, [](const yaml::Value& v) {
        return yaml::read_string_map<std::map<std::string, ConfigItem>>(v, ConfigItem::from_yaml);
      });
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  return state;
}

std::expected<State, std::string> State::from_yaml_text(std::string_view text) {
  auto value = yaml::parse(text);
  if (!value) return std::unexpected(value.error().to_string());
  auto state = from_yaml(*value);
  if (!state) return std::unexpected(state.error().to_string());
  return std::move(*state);
}

krondix_base::State State::to_proto() const {
  krondix_base::State message;
  message.set_api_version(api_version);
  auto* workload_map = message.mutable_workloads()->mutable_workloads();
  for (const auto& [name, workload] : workloads) (*workload_map)[name] = workload.to_proto();
  auto* config_map = message.mutable_configs()->mutable_configs();
  for (const auto& [key, item] : configs) (*config_map)[key] = item.to_proto();
  return message;
}

std::expected<State, std::string> State::from_proto(const krondix_base::State& message) {
  State state;
  // The version is copied as is; a message without one yields an empty version, which
  // verify_api_version rejects.
  state.api_version = message.api_version();
  for (const auto& [name, workload] : message.workloads().workloads()) {
    auto spec = StoredWorkloadSpec::from_proto(workload);
    // The first entry that fails aborts with its error; protobuf map order is unspecified, so with
    // several bad entries which error comes back is not fixed.
    if (!spec) return std::unexpected(spec.error());
    state.workloads.emplace(name, std::move(*spec));
  }
  for (const auto& [key, item] : message.configs().configs()) {
    auto config = ConfigItem::from_proto(item);
    if (!config) return std::unexpected(config.error());
    state.configs.emplace(key, std::move(*config));
  }
  return state;
}

std::expected<void, std::string> State::verify_api_version(std::string_view api_version) {
  // Exact, case-sensitive match: "V0.1" and an empty text are both rejected.
  if (api_version == kApiVersion) return {};
  return std::unexpected(fmt::format("Unsupported API version. Received '{}', expected '{}'",
                                     api_version, kApiVersion));
}

std::expected<void, std::string> State::verify_configs_format() const {
  // Config keys are checked before any workload and the first bad name ends the check; an empty
  // key passes because only its characters are tested.
  for (const auto& [key, item] : configs) {
    if (!has_only_name_characters(key)) {
      return std::unexpected(fmt::format(
          "Unsupported config item key. Received '{}', expected to have characters in {}", key,
          kNamePattern));
    }
  }
  for (const auto& [name, workload] : workloads) {
    if (auto verified = workload.verify_config_reference_format(); !verified) return verified;
  }
  return {};
}

}  // namespace krondo::common

auto fmt::formatter<krondo::common::State>::format(const krondo::common::State& state,
                                                   fmt::format_context& context) const
    -> fmt::format_context::iterator {
  // api_version uses {:?} so it is shown quoted and escaped; the maps are rendered through fmt's
  // range support.
  return fmt::format_to(context.out(), "State {{ api_version: {:?}, workloads: {}, configs: {} }}",
                        state.api_version, state.workloads, state.configs);
}
