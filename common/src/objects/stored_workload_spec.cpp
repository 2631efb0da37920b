/*
 * Converts one workload's stored specification between a YAML mapping and the protobuf Workload
 * message, and checks the format of its config aliases and references. Nested parts such as tags,
 * dependency conditions, restart policy, control-interface access and files are converted by their
 * own types' functions. In the protobuf direction the first failure ends the conversion; config
 * names are not checked while reading, only by verify_config_reference_format.
 */
#include "common/src/objects/stored_workload_spec.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/src/objects/name_format.h"
#include "yaml/src/read.h"

namespace krondo::common {

namespace {

// Builds a YAML mapping from any key-value map, turning each value with to_value; keys come from a
// map and are unique, so insert_or_assign never overwrites.
template <class Map, class ToValue>
yaml::Value map_to_yaml(const Map& map, ToValue to_value) {
  yaml::Mapping mapping;
  mapping.reserve(map.size());
  for (const auto& [key, value] : map) mapping.insert_or_assign(key, to_value(value));
  return yaml::Value(std::move(mapping));
}

// Builds a YAML sequence in list order from each element's own to_yaml.
template <class T>
yaml::Value list_to_yaml(const std::vector<T>& list) {
  yaml::Sequence sequence;
  sequence.reserve(list.size());
  for (const T& element : list) sequence.push_back(element.to_yaml());
  return yaml::Value(std::move(sequence));
}

}  // namespace

yaml::Value StoredWorkloadSpec::to_yaml() const {
  // All nine keys are written in this fixed order, empty lists and maps included.
  return yaml::MappingBuilder(9)
      .add("agent", yaml::Value(agent))
      .add("tags", list_to_yaml(tags))
      .add("dependencies",
           map_to_yaml(dependencies,
                       [](AddCondition condition) { return common::to_yaml(condition); }))
      .add("restartPolicy", common::to_yaml(restart_policy))
      .add("runtime", yaml::Value(runtime))
      .add("runtimeConfig", yaml::Value(runtime_config))
      .add("controlInterfaceAccess", control_interface_access.to_yaml())
      .add("configs", map_to_yaml(configs, [](const std::string& key) { return yaml::Value(key); }))
      .add("files", list_to_yaml(files))
      .build();
}

yaml::Result<StoredWorkloadSpec> StoredWorkloadSpec::from_yaml(const yaml::Value& value) {
  StoredWorkloadSpec spec;
  yaml::RecordReader record(value, "struct StoredWorkloadSpec");
  // agent, runtime and runtimeConfig are required; each optional key leaves its field at the
  // default when absent, and a missing required key is reported at the workload mapping's
  // position.
  record.required("agent", spec.agent, yaml::read_string)
      .optional("tags", spec.tags,
                [](const yaml::Value& v) { return yaml::read_sequence(v, Tag::from_yaml); })
      .optional("dependencies", spec.dependencies,
                [](const yaml::Value& v) {
                  return yaml::read_string_map<std::map<std::string, AddCondition>>(
                      v, add_condition_from_yaml);
                })
      .optional("restartPolicy", spec.restart_policy, restart_policy_from_yaml)
      .required("runtime", spec.runtime, yaml::read_string)
      .required("runtimeConfig", spec.runtime_config, yaml::read_string)
      .optional("controlInterfaceAccess", spec.control_interface_access,
                ControlInterfaceAccess::from_yaml)
      .optional("configs", spec.configs,
                [](const yaml::Value& v) {
                  return yaml::read_string_map<std::map<std::string, std::string>>(
                      v, yaml::read_string);
                })
      .optional("files", spec.files,
                [](const yaml::Value& v) { return yaml::read_sequence(v, File::from_yaml); });
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  return spec;
}

krondix_base::Workload StoredWorkloadSpec::to_proto() const {
  krondix_base::Workload message;
  message.set_agent(agent);
  // mutable_ creates the tag, dependency, config and file sub-messages even when they stay empty;
  // Reserve takes an int, hence the cast from size_t.
  auto* tag_list = message.mutable_tags()->mutable_tags();
  tag_list->Reserve(static_cast<int>(tags.size()));
  for (const Tag& tag : tags) *tag_list->Add() = tag.to_proto();
  auto* dependency_map = message.mutable_dependencies()->mutable_dependencies();
  for (const auto& [name, condition] : dependencies) {
    (*dependency_map)[name] = common::to_proto(condition);
  }
  message.set_restart_policy(common::to_proto(restart_policy));
  message.set_runtime(runtime);
  message.set_runtime_config(runtime_config);
  // Access is copied only when its to_proto gives a value; otherwise the field stays unset.
  if (auto access = control_interface_access.to_proto()) {
    *message.mutable_control_interface_access() = std::move(*access);
  }
  auto* config_map = message.mutable_configs()->mutable_configs();
  for (const auto& [alias, key] : configs) (*config_map)[alias] = key;
  auto* file_list = message.mutable_files()->mutable_files();
  file_list->Reserve(static_cast<int>(files.size()));
  for (const File& file : files) *file_list->Add() = file.to_proto();
  return message;
}

std::expected<StoredWorkloadSpec, std::string> StoredWorkloadSpec::from_proto(
    const krondix_base::Workload& message) {
  StoredWorkloadSpec spec;
  // Required scalars are tested with has_, so a present but empty value is accepted; checks run in
  // field order and the first failure is returned.
  if (!message.has_agent()) return std::unexpected("Missing field krondel");
  spec.agent = message.agent();
  for (const krondix_base::Tag& tag : message.tags().tags())
    spec.tags.push_back(Tag::from_proto(tag));
  for (const auto& [name, number] : message.dependencies().dependencies()) {
    auto condition = add_condition_from_proto(number);
    if (!condition) return std::unexpected(condition.error());
    spec.dependencies.emplace(name, *condition);
  }
  // The policy is converted from whatever number the message holds, set or not, and the
  // converter's error ends the conversion.
  auto policy = restart_policy_from_proto(message.restart_policy());
  if (!policy) return std::unexpected(policy.error());
  spec.restart_policy = *policy;
  if (!message.has_runtime()) return std::unexpected("Missing field runtime");
  spec.runtime = message.runtime();
  if (!message.has_runtime_config()) return std::unexpected("Missing field runtimeConfig");
  spec.runtime_config = message.runtime_config();
  // Without access in the message the spec keeps its default access.
  if (message.has_control_interface_access()) {
    auto access = ControlInterfaceAccess::from_proto(message.control_interface_access());
    if (!access) return std::unexpected(access.error());
    spec.control_interface_access = std::move(*access);
  }
  // Aliases and keys are copied unchecked; other characters are only caught by
  // verify_config_reference_format.
  for (const auto& [alias, key] : message.configs().configs()) spec.configs.emplace(alias, key);
  auto files = files_from_proto(message.files().files());
  if (!files) return std::unexpected(files.error());
  spec.files = std::move(*files);
  return spec;
}

std::expected<void, std::string> StoredWorkloadSpec::verify_config_reference_format() const {
  // For each pair, in alias order, the alias is checked before its key and empty text passes; {"al
  // ias": "key"} fails on the alias, {"alias": "k.ey"} on the key.
  for (const auto& [alias, key] : configs) {
    if (!has_only_name_characters(alias)) {
      return std::unexpected(
          fmt::format("Unsupported config alias. Received '{}', expected to have characters in {}",
                      alias, kNamePattern));
    }
    if (!has_only_name_characters(key)) {
      return std::unexpected(fmt::format(
          "Unsupported config reference key. Received '{}', expected to have characters in {}", key,
          kNamePattern));
    }
  }
  return {};
}

}  // namespace krondo::common

auto fmt::formatter<krondo::common::StoredWorkloadSpec>::format(
    const krondo::common::StoredWorkloadSpec& spec, fmt::format_context& context) const
    -> fmt::format_context::iterator {
  // Text fields use {:?} so they appear quoted and escaped, including a multi-line runtime config.
  return fmt::format_to(context.out(),
                        "StoredWorkloadSpec {{ agent: {:?}, tags: {}, dependencies: {}, "
                        "restart_policy: {}, runtime: {:?}, runtime_config: {:?}, "
                        "control_interface_access: {}, configs: {}, files: {} }}",
                        spec.agent, spec.tags, spec.dependencies, spec.restart_policy, spec.runtime,
                        spec.runtime_config, spec.control_interface_access, spec.configs,
                        spec.files);
}
