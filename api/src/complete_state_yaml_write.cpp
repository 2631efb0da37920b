// Writing the control-API complete state as a YAML tree.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "api/src/complete_state_yaml.h"
#include "api/src/convert.h"
#include "yaml/src/read.h"

namespace krondo::api {

namespace {

using yaml::MappingBuilder;
using yaml::RecordReader;
using yaml::Result;
using yaml::Value;

// Wraps a signed 64-bit number as a YAML integer. Enum fields such as operations, restart policies
// and substates go through here, so they appear as their numeric values rather than their names.
Value number(std::int64_t value) {
  return Value(yaml::Integer(value));
}

// Yields a null value when the optional field is unset, so the key is still written but holds null
// instead of an empty string.
Value optional_string(bool present, const std::string& text) {
  return present ? Value(text) : Value();
}

// Converts a repeated field element by element with `write` and keeps the field's order. An empty
// field gives an empty sequence, not null.
template <class Message, class Write>
Value sequence_to_yaml(const google::protobuf::RepeatedPtrField<Message>& elements, Write write) {
  yaml::Sequence sequence;
  sequence.reserve(static_cast<std::size_t>(elements.size()));
  for (const Message& element : elements) sequence.push_back(write(element));
  return Value(std::move(sequence));
}

// Builds a mapping from a protobuf string-keyed map, so the entries follow the map's iteration
// order. Each key appears once because the source map already has unique keys.
template <class Mapped, class Write>
Value map_to_yaml(const google::protobuf::Map<std::string, Mapped>& map, Write write) {
  yaml::Mapping mapping;
  mapping.reserve(map.size());
  for (const auto& [key, mapped] : map) mapping.insert_or_assign(key, write(mapped));
  return Value(std::move(mapping));
}

Value string_to_yaml(const std::string& text) {
  return Value(text);
}

Value tag_to_yaml(const krondix_base::Tag& tag) {
  return MappingBuilder(2).add("key", tag.key()).add("value", tag.value()).build();
}

// A file's oneof content becomes a one-key mapping named after the set member, `data` or
// `binaryData`. With no member set, `fileContent` is null while `mountPoint` is still written.
Value file_to_yaml(const krondix_base::File& file) {
  Value content;
  switch (file.file_content_case()) {
    case krondix_base::File::kData:
      content = MappingBuilder(1).add("data", file.data()).build();
      break;
    case krondix_base::File::kBinaryData:
      content = MappingBuilder(1).add("binaryData", file.binary_data()).build();
      break;
    case krondix_base::File::FILE_CONTENT_NOT_SET: break;
  }
  return MappingBuilder(2)
      .add("mountPoint", file.mount_point())
      .add("fileContent", std::move(content))
      .build();
}

// Only the state-rule variant is written. Any rule without it, including one with nothing set,
// gives `accessRightsRuleEnum: null`.
Value access_rule_to_yaml(const krondix_base::AccessRightsRule& rule) {
  Value content;
  if (rule.has_state_rule()) {
    const krondix_base::StateRule& state_rule = rule.state_rule();
    content =
        MappingBuilder(1)
            .add("stateRule", MappingBuilder(2)
                                  .add("operation", number(state_rule.operation()))
                                  .add("filterMasks",
                                       sequence_to_yaml(state_rule.filter_masks(), string_to_yaml))
                                  .build())
            .build();
  }
  return MappingBuilder(1).add("accessRightsRuleEnum", std::move(content)).build();
}

Value access_to_yaml(const krondix_base::ControlInterfaceAccess& access) {
  return MappingBuilder(2)
      .add("allowRules", sequence_to_yaml(access.allow_rules(), access_rule_to_yaml))
      .add("denyRules", sequence_to_yaml(access.deny_rules(), access_rule_to_yaml))
      .build();
}

// Capacity 9 covers every key this can add. Dependencies, tags and configs are left out entirely
// when their wrapper message is absent. Agent, restartPolicy, runtime, runtimeConfig,
// controlInterfaceAccess and files are always written and become null when unset.
Value workload_to_yaml(const krondix_base::Workload& workload) {
  MappingBuilder builder(9);
  builder.add("agent", optional_string(workload.has_agent(), workload.agent()))
      .add("restartPolicy",
           workload.has_restart_policy() ? number(workload.restart_policy()) : Value());
  if (workload.has_dependencies()) {
    builder.add("dependencies", map_to_yaml(workload.dependencies().dependencies(),
                                            [](int condition) { return number(condition); }));
  }
  if (workload.has_tags()) {
    builder.add("tags", sequence_to_yaml(workload.tags().tags(), tag_to_yaml));
  }
  builder.add("runtime", optional_string(workload.has_runtime(), workload.runtime()))
      .add("runtimeConfig",
           optional_string(workload.has_runtime_config(), workload.runtime_config()))
      .add("controlInterfaceAccess", workload.has_control_interface_access()
                                         ? access_to_yaml(workload.control_interface_access())
                                         : Value());
  if (workload.has_configs()) {
    builder.add("configs", map_to_yaml(workload.configs().configs(), string_to_yaml));
  }
  // The files list is nested one level down, as `files: {files: [...]}`, following the wrapper
  // message. An absent wrapper gives `files: null`.
  Value files;
  if (workload.has_files()) {
    files = MappingBuilder(1)
                .add("files", sequence_to_yaml(workload.files().files(), file_to_yaml))
                .build();
  }
  builder.add("files", std::move(files));
  return builder.build();
}

// All three keys are always present. Config values go through config_item_to_yaml, so a config
// item with no member set becomes null.
Value state_to_yaml(const krondix_base::State& state) {
  return MappingBuilder(3)
      .add("apiVersion", state.api_version())
      .add("workloads", state.has_workloads()
                            ? map_to_yaml(state.workloads().workloads(), workload_to_yaml)
                            : Value())
      .add("configs", state.has_configs()
                          ? map_to_yaml(state.configs().configs(), config_item_to_yaml)
                          : Value())
      .build();
}

// The execution state's kind is the key of its set oneof member, the substate number its value.
Value execution_state_to_yaml(const krondix_base::ExecutionState& state) {
  using Message = krondix_base::ExecutionState;
  // Capacity 2 holds additionalInfo plus at most one kind key. When no kind is set, only
  // additionalInfo is written.
  MappingBuilder builder(2);
  builder.add("additionalInfo", state.additional_info());
  switch (state.execution_state_enum_case()) {
    case Message::kAgentDisconnected:
      builder.add("agentDisconnected", number(state.agent_disconnected()));
      break;
    case Message::kPending: builder.add("pending", number(state.pending())); break;
    case Message::kRunning: builder.add("running", number(state.running())); break;
    case Message::kStopping: builder.add("stopping", number(state.stopping())); break;
    case Message::kSucceeded: builder.add("succeeded", number(state.succeeded())); break;
    case Message::kFailed: builder.add("failed", number(state.failed())); break;
    case Message::kNotScheduled: builder.add("notScheduled", number(state.not_scheduled())); break;
    case Message::kRemoved: builder.add("removed", number(state.removed())); break;
    case Message::EXECUTION_STATE_ENUM_NOT_SET: break;
  }
  return builder.build();
}

// Three maps are nested: agent name, then workload name, then workload id, and each leaf is an
// execution state. An agent with no workloads gives an empty mapping.
Value workload_states_to_yaml(const krondix_base::WorkloadStatesMap& states) {
  return map_to_yaml(states.agent_state_map(), [](const auto& of_agent) {
    return map_to_yaml(of_agent.wl_name_state_map(), [](const auto& of_workload) {
      return map_to_yaml(of_workload.id_state_map(), execution_state_to_yaml);
    });
  });
}

// Both keys are always written. Each present attribute becomes a one-key mapping that repeats its
// own name, for example `cpuUsage: {cpuUsage: 42}`, and an absent one is null.
Value agent_attributes_to_yaml(const krondix_base::AgentAttributes& attributes) {
  Value cpu_usage;
  if (attributes.has_cpu_usage()) {
    cpu_usage = MappingBuilder(1)
                    .add("cpuUsage", Value(yaml::Integer(attributes.cpu_usage().cpu_usage())))
                    .build();
  }
  Value free_memory;
  if (attributes.has_free_memory()) {
    free_memory = MappingBuilder(1)
                      .add("freeMemory", Value(yaml::Integer(static_cast<std::uint64_t>(
                                             attributes.free_memory().free_memory()))))
                      .build();
  }
  return MappingBuilder(2)
      .add("cpuUsage", std::move(cpu_usage))
      .add("freeMemory", std::move(free_memory))
      .build();
}

}  // namespace

// The top-level keys desiredState, workloadStates and agents are written in this order, and each
// is null when its submessage is absent.
yaml::Value complete_state_to_yaml(const krondix_base::CompleteState& state) {
  return MappingBuilder(3)
      .add("desiredState",
           state.has_desired_state() ? state_to_yaml(state.desired_state()) : Value())
      .add("workloadStates",
           state.has_workload_states() ? workload_states_to_yaml(state.workload_states()) : Value())
      .add("agents", state.has_agents()
                         ? map_to_yaml(state.agents().agents(), agent_attributes_to_yaml)
                         : Value())
      .build();
}

}  // namespace krondo::api
