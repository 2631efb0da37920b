/*
 * Tests the YAML form of the complete state in both directions. A full message is written and
 * compared with an expected tree and its key order, then read back to an equal message. Further
 * cases cover unset and empty fields, undefined enumeration numbers, missing and unknown keys,
 * flattened wrappers that fail quietly, and the reader's exact error messages. Helpers parse
 * protobuf text format and YAML text, reporting a failure on bad input, and walk a tree by keys.
 */
#include "api/src/complete_state_yaml.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yaml/src/parse.h"

namespace krondo::api {
namespace {

using google::protobuf::util::MessageDifferencer;

krondix_base::CompleteState message_from_text(const std::string& text) {
  krondix_base::CompleteState message;
  // A bad fixture is reported with its text, and the message is still returned, so the test goes
  // on and shows later differences.
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
  return message;
}

yaml::Value yaml_from_text(std::string_view text) {
  auto value = yaml::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  // On a parse failure, returns a default-constructed Value, so callers can continue after the
  // failure is recorded.
  return value ? std::move(*value) : yaml::Value();
}

yaml::Result<krondix_base::CompleteState> read_text(std::string_view text) {
  return complete_state_from_yaml(yaml_from_text(text));
}

// Collects keys in mapping order, so the tests check the writer's order and not just which keys
// exist. Expects string keys only.
std::vector<std::string> keys_of(const yaml::Value& value) {
  std::vector<std::string> keys;
  if (const yaml::Mapping* mapping = value.as_mapping()) {
    for (const yaml::MappingEntry& entry : *mapping) keys.push_back(*entry.key().as_string());
  }
  return keys;
}

// Walks nested mappings one key per step. A missing key or a non-mapping records a failure naming
// that key and returns a shared static default Value, so the comparison that uses the result fails
// instead of crashing.
const yaml::Value& at(const yaml::Value& value, std::initializer_list<std::string_view> keys) {
  const yaml::Value* current = &value;
  for (std::string_view key : keys) {
    const yaml::Mapping* mapping = current->as_mapping();
    current = mapping == nullptr ? nullptr : mapping->find(key);
    if (current == nullptr) {
      ADD_FAILURE() << "no key " << key;
      static const yaml::Value kNull;
      return kNull;
    }
  }
  return *current;
}

// One of everything, each map with a single entry so that the written tree is deterministic.
constexpr const char* kFullState = R"pb(
  desired_state {
    api_version: "v0.1"
    workloads {
      workloads {
        key: "nginx"
        value {
          agent: "agent_A"
          restart_policy: ALWAYS
          dependencies { dependencies { key: "db" value: ADD_COND_SUCCEEDED } }
          tags { tags { key: "owner" value: "team" } }
          runtime: "podman"
          runtime_config: "image: nginx"
          control_interface_access {
            allow_rules { state_rule { operation: RW_READ_WRITE filter_masks: "desiredState" } }
            deny_rules { state_rule { operation: RW_WRITE filter_masks: "agents" } }
          }
          configs { configs { key: "web" value: "web_config" } }
          files {
            files { mount_point: "/etc/a.conf" data: "text" }
            files { mount_point: "/bin/b" binary_data: "AAEC" }
          }
        }
      }
    }
    configs {
      configs {
        key: "web_config"
        value {
          object {
            fields {
              key: "ports"
              value { array { values { string: "8080" } } }
            }
          }
        }
      }
    }
  }
  workload_states {
    agent_state_map {
      key: "agent_A"
      value {
        wl_name_state_map {
          key: "nginx"
          value {
            id_state_map {
              key: "1234abcd"
              value { additional_info: "boom" failed: FAILED_EXEC_FAILED }
            }
          }
        }
      }
    }
  }
  agents {
    agents {
      key: "agent_A"
      value {
        cpu_usage { cpu_usage: 42 }
        free_memory { free_memory: 18446744073709551615 }
      }
    }
  }
)pb";

// The expected tree for kFullState. Enumerations appear as numbers: ALWAYS 2, ADD_COND_SUCCEEDED
// 1, RW_READ_WRITE 5, RW_WRITE 2, FAILED_EXEC_FAILED 0. The dependencies, tags and configs
// wrappers stand flattened, files keeps its inner `files` key, each file content is a one-key
// mapping, and the config value takes plain YAML form. runtimeConfig is quoted because of its
// colon.
constexpr std::string_view kFullStateYaml = R"(
desiredState:
  apiVersion: v0.1
  workloads:
    nginx:
      agent: agent_A
      restartPolicy: 2
      dependencies: {db: 1}
      tags: [{key: owner, value: team}]
      runtime: podman
      runtimeConfig: 'image: nginx'
      controlInterfaceAccess:
        allowRules:
          - accessRightsRuleEnum: {stateRule: {operation: 5, filterMasks: [desiredState]}}
        denyRules:
          - accessRightsRuleEnum: {stateRule: {operation: 2, filterMasks: [agents]}}
      configs: {web: web_config}
      files:
        files:
          - {mountPoint: /etc/a.conf, fileContent: {data: text}}
          - {mountPoint: /bin/b, fileContent: {binaryData: AAEC}}
  configs:
    web_config: {ports: ['8080']}
workloadStates:
  agent_A:
    nginx:
      1234abcd: {additionalInfo: boom, failed: 0}
agents:
  agent_A:
    cpuUsage: {cpuUsage: 42}
    freeMemory: {freeMemory: 18446744073709551615}
)";

// Besides whole-tree equality, checks the key order at each level: the root, the state, the
// workload, one execution state and one agent.
TEST(CompleteStateYamlTest, WritesTheShapesClientsAddress) {
  yaml::Value tree = complete_state_to_yaml(message_from_text(kFullState));
  EXPECT_EQ(tree, yaml_from_text(kFullStateYaml));
  EXPECT_EQ(keys_of(tree), (std::vector<std::string>{"desiredState", "workloadStates", "agents"}));
  EXPECT_EQ(keys_of(at(tree, {"desiredState"})),
            (std::vector<std::string>{"apiVersion", "workloads", "configs"}));
  EXPECT_EQ(
      keys_of(at(tree, {"desiredState", "workloads", "nginx"})),
      (std::vector<std::string>{"agent", "restartPolicy", "dependencies", "tags", "runtime",
                                "runtimeConfig", "controlInterfaceAccess", "configs", "files"}));
  EXPECT_EQ(keys_of(at(tree, {"workloadStates", "agent_A", "nginx", "1234abcd"})),
            (std::vector<std::string>{"additionalInfo", "failed"}));
  EXPECT_EQ(keys_of(at(tree, {"agents", "agent_A"})),
            (std::vector<std::string>{"cpuUsage", "freeMemory"}));
}

// Writing and then reading must give a message equal field by field. This includes presence and
// both file content members.
TEST(CompleteStateYamlTest, RoundTripGivesAnEqualMessage) {
  const krondix_base::CompleteState message = message_from_text(kFullState);
  auto read = complete_state_from_yaml(complete_state_to_yaml(message));
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_TRUE(MessageDifferencer::Equals(*read, message)) << read->DebugString();
}

// Builds one execution state per kind, plus one with no kind from the empty last string, keyed id0
// to id8.
TEST(CompleteStateYamlTest, RoundTripKeepsEveryExecutionStateKind) {
  std::string text =
      "workload_states { agent_state_map { key: 'a' value { wl_name_state_map {"
      " key: 'w' value {";
  const std::vector<std::string> kinds{"agent_disconnected: AGENT_DISCONNECTED",
                                       "pending: PENDING_STARTING_FAILED",
                                       "running: RUNNING_OK",
                                       "stopping: STOPPING_DELETE_FAILED",
                                       "succeeded: SUCCEEDED_OK",
                                       "failed: FAILED_LOST",
                                       "not_scheduled: NOT_SCHEDULED",
                                       "removed: REMOVED",
                                       ""};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    text += " id_state_map { key: 'id" + std::to_string(i) + "' value { additional_info: 'i' " +
            kinds[i] + " } }";
  }
  text += " } } } } }";
  const krondix_base::CompleteState message = message_from_text(text);
  yaml::Value tree = complete_state_to_yaml(message);
  // id1 carries PENDING_STARTING_FAILED, written as `pending: 8`. id8 has only additionalInfo,
  // because an unset oneof writes no kind key.
  EXPECT_EQ(at(tree, {"workloadStates", "a", "w", "id1"}),
            yaml_from_text("{additionalInfo: i, pending: 8}"));
  EXPECT_EQ(at(tree, {"workloadStates", "a", "w", "id8"}), yaml_from_text("{additionalInfo: i}"));
  auto read = complete_state_from_yaml(tree);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_TRUE(MessageDifferencer::Equals(*read, message));
}

// A workload with no fields writes null for each presence field but leaves out the three flattened
// wrappers. apiVersion, which has no presence, is written as an empty string. Reading that tree
// back gives the same unset fields.
TEST(CompleteStateYamlTest, UnsetFieldsAreNullAndReadBackUnset) {
  const krondix_base::CompleteState message = message_from_text(R"pb(
    desired_state {
      workloads {
        workloads {
          key: "bare"
          value {}
        }
      }
    }
  )pb");
  yaml::Value tree = complete_state_to_yaml(message);
  EXPECT_EQ(tree, yaml_from_text(R"(
desiredState:
  apiVersion: ''
  workloads:
    bare: {agent: null, restartPolicy: null, runtime: null, runtimeConfig: null,
           controlInterfaceAccess: null, files: null}
  configs: null
workloadStates: null
agents: null
)"));
  auto read = complete_state_from_yaml(tree);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_TRUE(MessageDifferencer::Equals(*read, message));
}

// The root carries its three keys even for an empty message, each null when its sub-message is
// unset.
TEST(CompleteStateYamlTest, EmptyMessageHasThreeNullKeys) {
  EXPECT_EQ(complete_state_to_yaml({}),
            yaml_from_text("{desiredState: null, workloadStates: null, agents: null}"));
}

// Set but empty wrappers must not collapse to null: dependencies writes {}, tags [], files {files:
// []}, and access two empty lists. restart_policy NEVER writes 0. Reading back keeps each of them
// set, which MessageDifferencer checks through presence.
TEST(CompleteStateYamlTest, EmptyWrappersAreWrittenEmptyAndStaySet) {
  const krondix_base::CompleteState message = message_from_text(R"pb(
    desired_state {
      api_version: "v0.1"
      workloads {
        workloads {
          key: "w"
          value {
            restart_policy: NEVER
            dependencies {}
            tags {}
            configs {}
            files {}
            control_interface_access {}
          }
        }
      }
    }
    agents {
      agents {
        key: "a"
        value {}
      }
    }
  )pb");
  yaml::Value tree = complete_state_to_yaml(message);
  EXPECT_EQ(at(tree, {"desiredState", "workloads", "w"}), yaml_from_text(R"(
{agent: null, restartPolicy: 0, dependencies: {}, tags: [], runtime: null, runtimeConfig: null,
 controlInterfaceAccess: {allowRules: [], denyRules: []}, configs: {}, files: {files: []}}
)"));
  EXPECT_EQ(at(tree, {"agents", "a"}), yaml_from_text("{cpuUsage: null, freeMemory: null}"));
  auto read = complete_state_from_yaml(tree);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_TRUE(MessageDifferencer::Equals(*read, message));
}

TEST(CompleteStateYamlTest, UndefinedEnumerationNumbersAreKept) {
  // Numbers outside the enumerations (restartPolicy 7, dependency -1, operation 3, pending 5) read
  // without error and keep their values.
  auto read = read_text(R"(
desiredState:
  apiVersion: v0.1
  workloads:
    w:
      restartPolicy: 7
      dependencies: {db: -1}
      controlInterfaceAccess:
        allowRules: [{accessRightsRuleEnum: {stateRule: {operation: 3, filterMasks: []}}}]
workloadStates: {a: {w: {id: {additionalInfo: '', pending: 5}}}}
)");
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  const krondix_base::Workload& workload = read->desired_state().workloads().workloads().at("w");
  EXPECT_EQ(workload.restart_policy(), 7);
  EXPECT_EQ(workload.dependencies().dependencies().at("db"), -1);
  EXPECT_EQ(workload.control_interface_access().allow_rules(0).state_rule().operation(), 3);
  const auto& state = read->workload_states()
                          .agent_state_map()
                          .at("a")
                          .wl_name_state_map()
                          .at("w")
                          .id_state_map()
                          .at("id");
  EXPECT_EQ(state.pending(), 5);
  // The read value 7 is written back as the integer 7, not replaced or dropped.
  EXPECT_EQ(at(complete_state_to_yaml(*read), {"desiredState", "workloads", "w", "restartPolicy"}),
            yaml::Value(yaml::Integer(7)));
}

// What a picked tree may lack: fields with presence read as not set, lists as empty.
TEST(CompleteStateYamlTest, MissingOptionalKeysReadAsUnsetOrEmpty) {
  auto read = read_text(R"(
desiredState:
  apiVersion: v0.1
  workloads:
    w:
      agent: agent_A
      controlInterfaceAccess: {}
      files: {}
    v:
      files: {files: [{mountPoint: /a}]}
      controlInterfaceAccess: {allowRules: [{}]}
agents: {a: {}}
workloadStates: {a: {w: {id: {additionalInfo: x}}}}
)");
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // No configs key under desiredState leaves that wrapper unset.
  EXPECT_FALSE(read->desired_state().has_configs());
  const auto& workloads = read->desired_state().workloads().workloads();
  const krondix_base::Workload& w = workloads.at("w");
  EXPECT_EQ(w.agent(), "agent_A");
  EXPECT_FALSE(w.has_restart_policy());
  EXPECT_FALSE(w.has_runtime());
  EXPECT_FALSE(w.has_dependencies());
  EXPECT_FALSE(w.has_tags());
  EXPECT_FALSE(w.has_configs());
  // An empty mapping for controlInterfaceAccess or files still sets the sub-message, with empty
  // lists.
  ASSERT_TRUE(w.has_control_interface_access());
  EXPECT_EQ(w.control_interface_access().allow_rules_size(), 0);
  ASSERT_TRUE(w.has_files());
  EXPECT_EQ(w.files().files_size(), 0);
  const krondix_base::Workload& v = workloads.at("v");
  // A file with only mountPoint has no content member, and `allowRules: [{}]` gives a rule with no
  // state_rule.
  EXPECT_EQ(v.files().files(0).file_content_case(), krondix_base::File::FILE_CONTENT_NOT_SET);
  EXPECT_FALSE(v.control_interface_access().allow_rules(0).has_state_rule());
  EXPECT_FALSE(read->agents().agents().at("a").has_cpu_usage());
  // An execution state with only additionalInfo has no kind set.
  EXPECT_EQ(read->workload_states()
                .agent_state_map()
                .at("a")
                .wl_name_state_map()
                .at("w")
                .id_state_map()
                .at("id")
                .execution_state_enum_case(),
            krondix_base::ExecutionState::EXECUTION_STATE_ENUM_NOT_SET);
}

TEST(CompleteStateYamlTest, UnknownKeysAreIgnored) {
  // Unknown keys are skipped at every level, and names are case-sensitive. `Agent` does not set
  // agent, `cpu_usage` is not `cpuUsage`, and `state: Running` is passed over while the later
  // `running` key sets the kind.
  auto read = read_text(R"(
other: 1
desiredState:
  apiVersion: v0.1
  workloadz: {}
  workloads:
    w: {Agent: x, files: {files: [], more: 1}}
workloadStates: {a: {w: {id: {additionalInfo: x, state: Running, running: 0}}}}
agents: {a: {cpu_usage: {cpu_usage: 1}}}
)");
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_FALSE(read->desired_state().workloads().workloads().at("w").has_agent());
  EXPECT_TRUE(read->workload_states()
                  .agent_state_map()
                  .at("a")
                  .wl_name_state_map()
                  .at("w")
                  .id_state_map()
                  .at("id")
                  .has_running());
  EXPECT_FALSE(read->agents().agents().at("a").has_cpu_usage());
}

// One parameter of the flattened wrapper suite: the case name, which becomes the test-case suffix,
// and the YAML of the workload mapping.
struct FlattenedCase {
  std::string name;
  std::string workload;  // YAML of the workload mapping
};

class FlattenedWrapperTest : public testing::TestWithParam<FlattenedCase> {};

// A flattened wrapper that is missing or does not read is simply not set; the rest of the
// workload still reads.
TEST_P(FlattenedWrapperTest, UnreadableWrapperIsNotSet) {
  // Each case has `agent: A`, so the test can show the rest of the workload read although the
  // wrappers failed or were absent.
  auto read =
      read_text("desiredState: {apiVersion: v0.1, workloads: {w: " + GetParam().workload + "}}");
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  const krondix_base::Workload& workload = read->desired_state().workloads().workloads().at("w");
  EXPECT_EQ(workload.agent(), "A");
  EXPECT_FALSE(workload.has_dependencies());
  EXPECT_FALSE(workload.has_tags());
  EXPECT_FALSE(workload.has_configs());
}

// NamedEnumeration fails because dependencies need numbers. NumberAsConfigKey has an integer value
// where configs need strings, and IndexAsMappingKey has a mapping where tags need a sequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlattenedWrapperTest,
    testing::Values(
        FlattenedCase{"Missing", "{agent: A}"},
        FlattenedCase{"Null", "{agent: A, dependencies: null, tags: null, configs: null}"},
        FlattenedCase{"WrongShape", "{agent: A, dependencies: [db], tags: {a: b}, configs: x}"},
        FlattenedCase{"NamedEnumeration", "{agent: A, dependencies: {db: ADD_COND_RUNNING}}"},
        FlattenedCase{"TagWithoutValue", "{agent: A, tags: [{key: k}]}"},
        FlattenedCase{"NumberAsConfigKey", "{agent: A, configs: {alias: 1}}"},
        // What setting `tags.0` into an empty tree produces.
        FlattenedCase{"IndexAsMappingKey", "{agent: A, tags: {'0': {key: k, value: v}}}"}),
    [](const auto& info) { return info.param.name; });

// A failing input, its case name, and the exact message expected from the reader.
struct ErrorCase {
  std::string name;
  std::string yaml;
  std::string message;
};

class CompleteStateReadErrorTest : public testing::TestWithParam<ErrorCase> {};

// Only the message text is compared, not the position attached to the error.
TEST_P(CompleteStateReadErrorTest, FailsWithTheReaderMessage) {
  auto read = read_text(GetParam().yaml);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, GetParam().message);
}

// Wraps workload fields in a minimal valid desiredState, so each case fails only on its own
// fields.
std::string in_workload(const std::string& fields) {
  return "desiredState: {apiVersion: v0.1, workloads: {w: {" + fields + "}}}";
}

// Messages come unchanged from the innermost failing reader. FileWithoutMountPoint fails inside a
// file, inside files, inside a workload, yet the message is just missing field `mountPoint`. The
// config cases show config_item_from_yaml's own texts, and NegativeCpuUsage shows the u32 range
// check. Unlike the flattened wrappers, errors in files, access rules, execution states and agents
// fail the whole read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompleteStateReadErrorTest,
    testing::Values(
        ErrorCase{"RootNotMapping", "text",
                  "invalid type: string \"text\", expected struct CompleteState"},
        ErrorCase{"MissingApiVersion", "desiredState: {workloads: {}}",
                  "missing field `apiVersion`"},
        ErrorCase{"NullApiVersion", "desiredState: {apiVersion: null}",
                  "invalid type: null, expected a string"},
        ErrorCase{"WorkloadsNotMapping", "desiredState: {apiVersion: v0.1, workloads: [a]}",
                  "invalid type: sequence, expected a map"},
        ErrorCase{"AgentNotString", in_workload("agent: 1"),
                  "invalid type: integer `1`, expected a string"},
        ErrorCase{"RestartPolicyByName", in_workload("restartPolicy: ALWAYS"),
                  "invalid type: string \"ALWAYS\", expected i32"},
        ErrorCase{"RestartPolicyOutOfRange", in_workload("restartPolicy: 3000000000"),
                  "invalid value: integer `3000000000`, expected i32"},
        ErrorCase{"FileWithoutMountPoint",
                  in_workload("files: {files: [{fileContent: {data: x}}]}"),
                  "missing field `mountPoint`"},
        ErrorCase{"FilesAsSequence", in_workload("files: [{mountPoint: /a}]"),
                  "invalid type: sequence, expected struct Files"},
        ErrorCase{"UnknownFileContent",
                  in_workload("files: {files: [{mountPoint: /a, fileContent: {text: x}}]}"),
                  "unknown variant `text`, expected `data` or `binaryData`"},
        ErrorCase{"FileContentWithTwoKeys",
                  in_workload("files: {files: [{mountPoint: /a, fileContent: {data: x, "
                              "binaryData: y}}]}"),
                  "invalid value: map, expected map with a single key"},
        ErrorCase{"FileContentNotText",
                  in_workload("files: {files: [{mountPoint: /a, fileContent: {data: [x]}}]}"),
                  "invalid type: sequence, expected a string"},
        ErrorCase{"UnknownAccessRule",
                  in_workload("controlInterfaceAccess: {allowRules: [{accessRightsRuleEnum: "
                              "{logRule: {}}}]}"),
                  "unknown variant `logRule`, expected `stateRule`"},
        ErrorCase{"StateRuleWithoutOperation",
                  in_workload("controlInterfaceAccess: {denyRules: [{accessRightsRuleEnum: "
                              "{stateRule: {filterMasks: [a]}}}]}"),
                  "missing field `operation`"},
        ErrorCase{"StateRuleWithoutFilterMasks",
                  in_workload("controlInterfaceAccess: {denyRules: [{accessRightsRuleEnum: "
                              "{stateRule: {operation: 1}}}]}"),
                  "missing field `filterMasks`"},
        ErrorCase{"ConfigNumber", "desiredState: {apiVersion: v0.1, configs: {port: 8080}}",
                  "Number not supported"},
        ErrorCase{"ConfigBool", "desiredState: {apiVersion: v0.1, configs: {c: [a, true]}}",
                  "Bool not supported"},
        ErrorCase{"ConfigIntegerKey", "desiredState: {apiVersion: v0.1, configs: {c: {1: a}}}",
                  "Key is not a string"},
        ErrorCase{"ExecutionStateWithoutInfo", "workloadStates: {a: {w: {id: {running: 0}}}}",
                  "missing field `additionalInfo`"},
        ErrorCase{"SubstateNotNumber",
                  "workloadStates: {a: {w: {id: {additionalInfo: x, failed: Lost}}}}",
                  "invalid type: string \"Lost\", expected i32"},
        ErrorCase{"StatesOfAgentNotMapping", "workloadStates: {a: [x]}",
                  "invalid type: sequence, expected a map"},
        ErrorCase{"CpuUsageWithoutValue", "agents: {a: {cpuUsage: {}}}",
                  "missing field `cpuUsage`"},
        ErrorCase{"FreeMemoryWithoutValue", "agents: {a: {freeMemory: {free: 1}}}",
                  "missing field `freeMemory`"},
        ErrorCase{"NegativeCpuUsage", "agents: {a: {cpuUsage: {cpuUsage: -1}}}",
                  "invalid value: integer `-1`, expected u32"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace krondo::api
