// Reading the control-API complete state from a YAML tree.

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

// Wraps an error as the failed alternative of a Result, so each reader can return a failure of its
// own result type in one expression.
template <class T>
Result<T> fail(yaml::Error error) {
  return std::unexpected(std::move(error));
}

// Accepts only a YAML integer that fits in 32 bits. A string such as ALWAYS fails with the
// wrong-type message. 3000000000 passes to_i64 but exceeds 2147483647, so it gets the
// invalid-value message the tests expect. A number that to_i64 cannot give takes the same
// invalid-value branch.
Result<std::int32_t> read_i32(const Value& value) {
  const yaml::Integer* integer = value.as_integer();
  if (integer == nullptr) return fail<std::int32_t>(yaml::invalid_type(value, "i32"));
  auto wide = integer->to_i64();
  if (!wide || *wide < std::numeric_limits<std::int32_t>::min() ||
      *wide > std::numeric_limits<std::int32_t>::max()) {
    return fail<std::int32_t>(
        {"invalid value: " + yaml::describe(value) + ", expected i32", value.mark()});
  }
  // The narrowing cast is exact because both bounds were checked above.
  return static_cast<std::int32_t>(*wide);
}

// Enumerations are read as their numbers; a number the enumeration does not define is kept,
// as on the wire.
template <class Enum>
Result<Enum> read_enum_number(const Value& value) {
  auto number = read_i32(value);
  if (!number) return fail<Enum>(std::move(number.error()));
  // Nothing checks the number against the enumeration's defined values. restartPolicy 7 or a
  // dependency of -1 is stored as given, and the tests show 7 written back unchanged.
  return static_cast<Enum>(*number);
}

// Fills a repeated field from a sequence; null gives no elements.
template <class Element, class Read>
Result<void> read_into(const Value& value, google::protobuf::RepeatedPtrField<Element>& out,
                       Read read) {
  // Null leaves `out` untouched, so it reads the same as an empty sequence.
  if (value.is_null()) return {};
  const yaml::Sequence* sequence = value.as_sequence();
  if (sequence == nullptr) return fail<void>(yaml::invalid_type(value, "a sequence"));
  // Reserves room for every element up front, so the loop below only appends.
  out.Reserve(static_cast<int>(sequence->size()));
  for (const Value& element : *sequence) {
    auto item = read(element);
    // The first element that fails ends the fill. Elements already added stay in `out`, but every
    // caller in this file drops that container along with the failed Result.
    if (!item) return fail<void>(std::move(item.error()));
    out.Add(std::move(*item));
  }
  return {};
}

// Fills a protobuf map from a mapping with string keys; null gives no entries. A later entry
// with the same key replaces an earlier one.
template <class Mapped, class Read>
Result<void> read_into(const Value& value, google::protobuf::Map<std::string, Mapped>& out,
                       Read read) {
  if (value.is_null()) return {};
  const yaml::Mapping* mapping = value.as_mapping();
  if (mapping == nullptr) return fail<void>(yaml::invalid_type(value, "a map"));
  for (const yaml::MappingEntry& entry : *mapping) {
    const std::string* key = entry.key().as_string();
    // Keys must be strings. An integer key fails with the wrong-type message before its value is
    // read.
    if (key == nullptr) return fail<void>(yaml::invalid_type(entry.key(), "a string"));
    auto item = read(entry.value());
    if (!item) return fail<void>(std::move(item.error()));
    // Assigning through operator[] rather than inserting makes the last of several equal keys win.
    out[*key] = std::move(*item);
  }
  return {};
}

// A reader for a field with presence: null reads as not set.
template <class Read>
auto nullable(Read read) {
  using T = yaml::ReadType<Read>;
  // Null is caught before `read` is called, so a reader that would reject null never sees it. The
  // empty optional is what callers turn into an unset field with has_… false.
  return [read](const Value& value) -> Result<std::optional<T>> {
    if (value.is_null()) return std::optional<T>();
    auto item = read(value);
    if (!item) return fail<std::optional<T>>(std::move(item.error()));
    return std::optional<T>(std::move(*item));
  };
}

// A reader that fills a container field through `read_into`.
template <class Container, class Read>
auto container(Read read) {
  // Adapts the read_into overloads to the one-value reader shape that RecordReader and the other
  // read_into calls take. It returns a fresh container filled from a single Value.
  return [read](const Value& value) -> Result<Container> {
    Container out;
    if (auto filled = read_into(value, out, read); !filled) {
      return fail<Container>(std::move(filled.error()));
    }
    return out;
  };
}

// A oneof: a mapping with exactly one key, which names the member.
struct OneofMember {
  // Taken from the `members` list rather than from the mapping key, so it points into the constant
  // member arrays and outlives the YAML tree.
  std::string_view key;
  // Points into the mapping being read, so it is valid only while that Value lives.
  const Value* value;
};

// Checks in this order: the value is a mapping, it has exactly one entry, its key is a string, and
// the key is one of `members`. {data: x, binaryData: y} therefore fails on the count before either
// key is looked at. {text: x} gets the unknown-variant message listing the members. Only a pointer
// to the member's value comes back, and reading it is left to the caller.
Result<OneofMember> read_oneof(const Value& value, std::string_view enum_name,
                               std::span<const std::string_view> members) {
  const yaml::Mapping* mapping = value.as_mapping();
  if (mapping == nullptr) {
    return fail<OneofMember>(yaml::invalid_type(value, "enum " + std::string(enum_name)));
  }
  if (mapping->size() != 1) {
    return fail<OneofMember>({"invalid value: map, expected map with a single key", value.mark()});
  }
  const yaml::MappingEntry& entry = *mapping->begin();
  const std::string* key = entry.key().as_string();
  if (key == nullptr) return fail<OneofMember>(yaml::invalid_type(entry.key(), "a string"));
  for (std::string_view member : members) {
    if (member == *key) return OneofMember{member, &entry.value()};
  }
  return fail<OneofMember>(yaml::unknown_variant(*key, members, entry.key().mark()));
}

// Both keys are required, so a tag without `value` fails. Inside the flattened `tags` list, that
// failure leaves the whole tags wrapper unset rather than failing the workload.
Result<krondix_base::Tag> read_tag(const Value& value) {
  krondix_base::Tag tag;
  RecordReader record(value, "struct Tag");
  record.required("key", *tag.mutable_key(), yaml::read_string)
      .required("value", *tag.mutable_value(), yaml::read_string);
  if (auto done = record.finish(); !done) return fail<krondix_base::Tag>(done.error());
  return tag;
}

// The order here is the order in which the unknown-variant message lists them: `data` or
// `binaryData`.
constexpr std::array<std::string_view, 2> kFileContentMembers{"data", "binaryData"};

// fileContent is read in two steps. The optional field only picks the oneof member, and the
// member's value is read as a string afterwards. A missing or null fileContent leaves
// file_content_case at NOT_SET.
Result<krondix_base::File> read_file(const Value& value) {
  krondix_base::File file;
  std::optional<OneofMember> content;
  RecordReader record(value, "struct File");
  record.required("mountPoint", *file.mutable_mount_point(), yaml::read_string)
      .optional("fileContent", content, nullable([](const Value& member) {
                  return read_oneof(member, "FileContent", kFileContentMembers);
                }));
  if (content) {
    auto text = yaml::read_string(*content->value);
    if (!text) {
      // Hands the string error to the record, so finish returns it like any field error; {data:
      // [x]} fails here.
      record.fail(std::move(text.error()));
    } else if (content->key == "data") {
      file.set_data(std::move(*text));
    } else {
      file.set_binary_data(std::move(*text));
    }
  }
  if (auto done = record.finish(); !done) return fail<krondix_base::File>(done.error());
  return file;
}

// The list sits under its own `files` key. An empty mapping reads as a set Files with no elements,
// while a bare sequence fails as not a struct Files.
Result<krondix_base::Files> read_files(const Value& value) {
  krondix_base::Files files;
  RecordReader record(value, "struct Files");
  record.optional("files", *files.mutable_files(),
                  container<google::protobuf::RepeatedPtrField<krondix_base::File>>(read_file));
  if (auto done = record.finish(); !done) return fail<krondix_base::Files>(done.error());
  return files;
}

Result<krondix_base::StateRule> read_state_rule(const Value& value) {
  krondix_base::StateRule rule;
  // The operation is read into a local and stored only after finish succeeds. filterMasks is
  // required even when empty: `filterMasks: []` is accepted, a missing key is not.
  krondix_base::ReadWriteEnum operation{};
  RecordReader record(value, "struct StateRule");
  record.required("operation", operation, read_enum_number<krondix_base::ReadWriteEnum>)
      .required("filterMasks", *rule.mutable_filter_masks(),
                container<google::protobuf::RepeatedPtrField<std::string>>(yaml::read_string));
  if (auto done = record.finish(); !done) return fail<krondix_base::StateRule>(done.error());
  rule.set_operation(operation);
  return rule;
}

// A single member, so any other key, such as logRule, is an unknown-variant error.
constexpr std::array<std::string_view, 1> kAccessRuleMembers{"stateRule"};

// A missing or null accessRightsRuleEnum gives a rule with no state_rule, as `allowRules: [{}]`
// does in the tests. An error in the state rule is passed to the record, like a field error.
Result<krondix_base::AccessRightsRule> read_access_rule(const Value& value) {
  krondix_base::AccessRightsRule rule;
  std::optional<OneofMember> member;
  RecordReader record(value, "struct AccessRightsRule");
  record.optional("accessRightsRuleEnum", member, nullable([](const Value& oneof) {
                    return read_oneof(oneof, "AccessRightsRuleEnum", kAccessRuleMembers);
                  }));
  if (member) {
    auto state_rule = read_state_rule(*member->value);
    if (!state_rule) {
      record.fail(std::move(state_rule.error()));
    } else {
      *rule.mutable_state_rule() = std::move(*state_rule);
    }
  }
  if (auto done = record.finish(); !done) {
    return fail<krondix_base::AccessRightsRule>(done.error());
  }
  return rule;
}

// Both lists are optional and default to empty, so `controlInterfaceAccess: {}` still yields a
// message that the workload reader stores as set.
Result<krondix_base::ControlInterfaceAccess> read_access(const Value& value) {
  using Rules = google::protobuf::RepeatedPtrField<krondix_base::AccessRightsRule>;
  krondix_base::ControlInterfaceAccess access;
  RecordReader record(value, "struct ControlInterfaceAccess");
  record.optional("allowRules", *access.mutable_allow_rules(), container<Rules>(read_access_rule))
      .optional("denyRules", *access.mutable_deny_rules(), container<Rules>(read_access_rule));
  if (auto done = record.finish(); !done) {
    return fail<krondix_base::ControlInterfaceAccess>(done.error());
  }
  return access;
}

// A flattened wrapper: its field stands directly in the workload mapping. When the key is
// missing or null, or its value does not read, the wrapper stays unset instead of failing.
template <class Field, class Read>
std::optional<Field> read_flattened(const RecordReader& record, std::string_view key, Read read) {
  const Value* value = record.field(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  Field field;
  if (!read_into(*value, field, read)) return std::nullopt;
  return field;
}

// Fields with presence are read into optionals and copied onto the message only after finish
// succeeds. A missing or null key keeps has_… false, and an error leaves nothing half set. The
// three flattened wrappers are read last, straight from the record, and never fail the workload.
Result<krondix_base::Workload> read_workload(const Value& value) {
  krondix_base::Workload workload;
  std::optional<std::string> agent;
  std::optional<krondix_base::RestartPolicy> restart_policy;
  std::optional<std::string> runtime;
  std::optional<std::string> runtime_config;
  std::optional<krondix_base::ControlInterfaceAccess> access;
  std::optional<krondix_base::Files> files;
  RecordReader record(value, "struct Workload");
  record.optional("agent", agent, nullable(yaml::read_string))
      .optional("restartPolicy", restart_policy,
                nullable(read_enum_number<krondix_base::RestartPolicy>))
      .optional("runtime", runtime, nullable(yaml::read_string))
      .optional("runtimeConfig", runtime_config, nullable(yaml::read_string))
      .optional("controlInterfaceAccess", access, nullable(read_access))
      .optional("files", files, nullable(read_files));
  if (auto done = record.finish(); !done) return fail<krondix_base::Workload>(done.error());

  if (agent) workload.set_agent(std::move(*agent));
  if (restart_policy) workload.set_restart_policy(*restart_policy);
  if (runtime) workload.set_runtime(std::move(*runtime));
  if (runtime_config) workload.set_runtime_config(std::move(*runtime_config));
  if (access) *workload.mutable_control_interface_access() = std::move(*access);
  if (files) *workload.mutable_files() = std::move(*files);
  using google::protobuf::Map;
  using google::protobuf::RepeatedPtrField;
  if (auto dependencies = read_flattened<Map<std::string, krondix_base::AddCondition>>(
          record, "dependencies", read_enum_number<krondix_base::AddCondition>)) {
    // The mutable_ calls set the wrapper even when the map is empty, so `dependencies: {}` keeps
    // has_dependencies true. swap hands the read map over without copying.
    workload.mutable_dependencies()->mutable_dependencies()->swap(*dependencies);
  }
  if (auto tags = read_flattened<RepeatedPtrField<krondix_base::Tag>>(record, "tags", read_tag)) {
    // RepeatedPtrField swaps through Swap with a pointer, where Map uses swap with a reference.
    workload.mutable_tags()->mutable_tags()->Swap(&*tags);
  }
  if (auto configs =
          read_flattened<Map<std::string, std::string>>(record, "configs", yaml::read_string)) {
    workload.mutable_configs()->mutable_configs()->swap(*configs);
  }
  return workload;
}

// Config values go through config_item_from_yaml. Its message text, such as "Number not
// supported", is paired here with the value's position and reaches the caller unchanged.
Result<krondix_base::ConfigItem> read_config_item(const Value& value) {
  auto item = config_item_from_yaml(value);
  if (!item) return fail<krondix_base::ConfigItem>({std::move(item.error()), value.mark()});
  return std::move(*item);
}

// apiVersion is required and must be a string, so even null fails. workloads and configs may be
// missing or null, which leaves their wrappers unset (has_configs false), while an empty mapping
// sets them.
Result<krondix_base::State> read_state(const Value& value) {
  using Workloads = google::protobuf::Map<std::string, krondix_base::Workload>;
  using Configs = google::protobuf::Map<std::string, krondix_base::ConfigItem>;
  krondix_base::State state;
  std::optional<Workloads> workloads;
  std::optional<Configs> configs;
  RecordReader record(value, "struct State");
  record.required("apiVersion", *state.mutable_api_version(), yaml::read_string)
      .optional("workloads", workloads, nullable(container<Workloads>(read_workload)))
      .optional("configs", configs, nullable(container<Configs>(read_config_item)));
  if (auto done = record.finish(); !done) return fail<krondix_base::State>(done.error());
  if (workloads) state.mutable_workloads()->mutable_workloads()->swap(*workloads);
  if (configs) state.mutable_configs()->mutable_configs()->swap(*configs);
  return state;
}

// Pairs a YAML key with a setter that stores a substate number in the matching oneof member, so
// one loop can serve all eight kinds.
struct ExecutionKind {
  std::string_view key;
  void (*set)(krondix_base::ExecutionState&, std::int32_t);
};

// One instance exists per member. The enumeration and the generated setter are template arguments,
// so each instance is a plain function pointer that fits the constexpr table. The number is cast
// unchecked, as in read_enum_number.
template <class Enum, void (krondix_base::ExecutionState::*Set)(Enum)>
void set_kind(krondix_base::ExecutionState& state, std::int32_t number) {
  (state.*Set)(static_cast<Enum>(number));
}

using krondix_base::ExecutionState;
// The keys are the YAML names of the oneof members, and a lookup scans these eight entries in
// order.
constexpr std::array<ExecutionKind, 8> kExecutionKinds{{
    {"agentDisconnected",
     set_kind<krondix_base::AgentDisconnected, &ExecutionState::set_agent_disconnected>},
    {"pending", set_kind<krondix_base::PendingSubstate, &ExecutionState::set_pending>},
    {"running", set_kind<krondix_base::RunningSubstate, &ExecutionState::set_running>},
    {"stopping", set_kind<krondix_base::StoppingSubstate, &ExecutionState::set_stopping>},
    {"succeeded", set_kind<krondix_base::SucceededSubstate, &ExecutionState::set_succeeded>},
    {"failed", set_kind<krondix_base::FailedSubstate, &ExecutionState::set_failed>},
    {"notScheduled", set_kind<krondix_base::NotScheduled, &ExecutionState::set_not_scheduled>},
    {"removed", set_kind<krondix_base::Removed, &ExecutionState::set_removed>},
}};

// A non-string key and an unknown key both give nullptr, which the caller skips. So `state:
// Running` next to `running: 0` is passed over.
const ExecutionKind* find_execution_kind(const Value& key) {
  const std::string* text = key.as_string();
  if (text == nullptr) return nullptr;
  for (const ExecutionKind& kind : kExecutionKinds) {
    if (kind.key == *text) return &kind;
  }
  return nullptr;
}

// The kind is the first key, in mapping order, that names a member of the oneof.
Result<ExecutionState> read_execution_state(const Value& value) {
  ExecutionState state;
  RecordReader record(value, "struct ExecutionState");
  record.required("additionalInfo", *state.mutable_additional_info(), yaml::read_string);
  // The kind scan runs only on a mapping whose additionalInfo has read; otherwise finish already
  // has an error to report. It walks the raw mapping, not the record, because the kind key is not
  // fixed.
  if (const yaml::Mapping* mapping = value.as_mapping(); mapping != nullptr && !record.failed()) {
    for (const yaml::MappingEntry& entry : *mapping) {
      const ExecutionKind* kind = find_execution_kind(entry.key());
      if (kind == nullptr) continue;
      auto substate = read_i32(entry.value());
      if (!substate) {
        record.fail(std::move(substate.error()));
      } else {
        kind->set(state, *substate);
      }
      // Stops at the first key that names a kind, whether it read or failed. Later kind keys are
      // never looked at, so at most one oneof member is set.
      break;
    }
  }
  if (auto done = record.finish(); !done) return fail<ExecutionState>(done.error());
  return state;
}

// Three nested string-keyed maps: agent name, then workload name, then execution id to
// ExecutionState. Each level is a read_into, so a non-mapping at any level fails with "expected a
// map", as `{a: [x]}` does.
Result<krondix_base::WorkloadStatesMap> read_workload_states(const Value& value) {
  krondix_base::WorkloadStatesMap states;
  auto read_of_workload = [](const Value& ids) -> Result<krondix_base::ExecutionsStatesForId> {
    krondix_base::ExecutionsStatesForId of_workload;
    if (auto filled = read_into(ids, *of_workload.mutable_id_state_map(), read_execution_state);
        !filled) {
      return fail<krondix_base::ExecutionsStatesForId>(std::move(filled.error()));
    }
    return of_workload;
  };
  // Captures by reference only to reach read_of_workload, which lives until this function returns.
  auto read_of_agent =
      [&](const Value& workloads) -> Result<krondix_base::ExecutionsStatesOfWorkload> {
    krondix_base::ExecutionsStatesOfWorkload of_agent;
    if (auto filled = read_into(workloads, *of_agent.mutable_wl_name_state_map(), read_of_workload);
        !filled) {
      return fail<krondix_base::ExecutionsStatesOfWorkload>(std::move(filled.error()));
    }
    return of_agent;
  };
  if (auto filled = read_into(value, *states.mutable_agent_state_map(), read_of_agent); !filled) {
    return fail<krondix_base::WorkloadStatesMap>(std::move(filled.error()));
  }
  return states;
}

// cpuUsage must read as u32, so -1 fails with the invalid-value message. The value is set only
// after finish succeeds.
Result<krondix_base::CpuUsage> read_cpu_usage(const Value& value) {
  krondix_base::CpuUsage usage;
  std::uint32_t percent = 0;
  RecordReader record(value, "struct CpuUsage");
  record.required("cpuUsage", percent, yaml::read_u32);
  if (auto done = record.finish(); !done) return fail<krondix_base::CpuUsage>(done.error());
  usage.set_cpu_usage(percent);
  return usage;
}

// freeMemory takes the full u64 range, up to 18446744073709551615 as in the tests.
Result<krondix_base::FreeMemory> read_free_memory(const Value& value) {
  krondix_base::FreeMemory memory;
  std::uint64_t bytes = 0;
  RecordReader record(value, "struct FreeMemory");
  record.required("freeMemory", bytes, yaml::read_u64);
  if (auto done = record.finish(); !done) return fail<krondix_base::FreeMemory>(done.error());
  memory.set_free_memory(bytes);
  return memory;
}

// Both sub-messages are optional and may be null. An empty mapping gives attributes with neither
// set, and unknown keys such as cpu_usage are ignored.
Result<krondix_base::AgentAttributes> read_agent_attributes(const Value& value) {
  krondix_base::AgentAttributes attributes;
  std::optional<krondix_base::CpuUsage> cpu_usage;
  std::optional<krondix_base::FreeMemory> free_memory;
  RecordReader record(value, "struct AgentAttributes");
  record.optional("cpuUsage", cpu_usage, nullable(read_cpu_usage))
      .optional("freeMemory", free_memory, nullable(read_free_memory));
  if (auto done = record.finish(); !done) {
    return fail<krondix_base::AgentAttributes>(done.error());
  }
  if (cpu_usage) *attributes.mutable_cpu_usage() = *cpu_usage;
  if (free_memory) *attributes.mutable_free_memory() = *free_memory;
  return attributes;
}

// Agent names must be string keys, and each value reads as AgentAttributes. Null never reaches
// here, because the caller wraps this reader in nullable.
Result<krondix_base::AgentMap> read_agents(const Value& value) {
  krondix_base::AgentMap agents;
  if (auto filled = read_into(value, *agents.mutable_agents(), read_agent_attributes); !filled) {
    return fail<krondix_base::AgentMap>(std::move(filled.error()));
  }
  return agents;
}

}  // namespace

// Each top-level key is optional and may be null, and other keys are ignored. Each sub-message is
// read whole and moved onto the result only after finish succeeds, so a failure anywhere returns
// the error with no partial CompleteState.
yaml::Result<krondix_base::CompleteState> complete_state_from_yaml(const yaml::Value& value) {
  krondix_base::CompleteState state;
  std::optional<krondix_base::State> desired_state;
  std::optional<krondix_base::WorkloadStatesMap> workload_states;
  std::optional<krondix_base::AgentMap> agents;
  RecordReader record(value, "struct CompleteState");
  record.optional("desiredState", desired_state, nullable(read_state))
      .optional("workloadStates", workload_states, nullable(read_workload_states))
      .optional("agents", agents, nullable(read_agents));
  if (auto done = record.finish(); !done) return fail<krondix_base::CompleteState>(done.error());
  if (desired_state) *state.mutable_desired_state() = std::move(*desired_state);
  if (workload_states) *state.mutable_workload_states() = std::move(*workload_states);
  if (agents) *state.mutable_agents() = std::move(*agents);
  return state;
}

}  // namespace krondo::api
