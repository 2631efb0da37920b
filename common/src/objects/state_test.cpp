/*
 * Tests reading the desired state from manifest text, the exact messages the reader reports, the
 * name and version checks, and round trips through YAML text and the protobuf message. The
 * CompleteState tests check the defaults each reader fills in and which sub-messages are left out.
 */
#include "common/src/objects/state.h"

#include <gtest/gtest.h>

#include "common/src/objects/complete_state.h"
#include "yaml/src/emit.h"
#include "yaml/src/parse.h"

namespace krondo::common {
namespace {

// Returns "no error" on success so a case can compare against a plain string either way.
std::string read_error(std::string_view text) {
  auto state = State::from_yaml_text(text);
  return state ? "no error" : state.error();
}

TEST(StateYamlTest, OnlyApiVersionGivesAnEmptyState) {
  // An unknown top-level key is ignored, and absent maps give a state equal to the default, whose
  // version is v0.1.
  auto state = State::from_yaml_text("apiVersion: v0.1\nunknownTopLevel: 1\n");
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(*state, State{});
}

// A config value may be a string, a mapping or a sequence holding mappings; the port is quoted so
// it reads as a string.
TEST(StateYamlTest, ReadsWorkloadsAndConfigsOfEveryShape) {
  auto state = State::from_yaml_text(
      "apiVersion: v0.1\n"
      "workloads:\n"
      "  nginx:\n"
      "    agent: agent_A\n"
      "    runtime: podman\n"
      "    runtimeConfig: \"image: nginx\"\n"
      "configs:\n"
      "  port: {port: \"8080\"}\n"
      "  list: [a, {k: v}]\n"
      "  plain: text\n");
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->workloads.at("nginx").agent, "agent_A");
  EXPECT_EQ(state->configs.at("port"),
            (ConfigItem{ConfigItem::Object{{"port", ConfigItem{"8080"}}}}));
  EXPECT_EQ(state->configs.at("list"),
            (ConfigItem{ConfigItem::Array{
                ConfigItem{"a"}, ConfigItem{ConfigItem::Object{{"k", ConfigItem{"v"}}}}}}));
  EXPECT_EQ(state->configs.at("plain"), ConfigItem{"text"});
}

struct ErrorCase {
  std::string name;
  std::string yaml;
  std::string error;
};

class StateYamlErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(StateYamlErrorTest, ReportsTheReaderMessage) {
  EXPECT_EQ(read_error(GetParam().yaml), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateYamlErrorTest,
    testing::Values(
        ErrorCase{"MissingApiVersion", "workloads: {}\n",
                  "missing field `apiVersion` at line 1 column 1"},
        ErrorCase{"UnquotedPortInConfig", "apiVersion: v0.1\nconfigs:\n  c: {port: 8080}\n",
                  "data did not match any variant of untagged enum ConfigItem at line 3 column 6"},
        ErrorCase{"DuplicateWorkloadKey",
                  "apiVersion: v0.1\nworkloads:\n  w:\n    agent: a\n    agent: b\n",
                  "duplicate field `agent` at line 5 column 5"},
        ErrorCase{"MissingRuntimeConfig",
                  "apiVersion: v0.1\nworkloads:\n  w:\n    agent: a\n    runtime: r\n",
                  "missing field `runtimeConfig` at line 4 column 5"},
        ErrorCase{"UnknownRestartPolicy",
                  "apiVersion: v0.1\nworkloads:\n  w: {agent: a, runtime: r, runtimeConfig: c, "
                  "restartPolicy: SOMETIMES}\n",
                  "unknown variant `SOMETIMES`, expected one of `NEVER`, `ON_FAILURE`, `ALWAYS` at "
                  "line 3 column 62"},
        ErrorCase{"UnknownAddCondition",
                  "apiVersion: v0.1\nworkloads:\n  w: {agent: a, runtime: r, runtimeConfig: c, "
                  "dependencies: {x: RUNNING}}\n",
                  "unknown variant `RUNNING`, expected one of `ADD_COND_RUNNING`, "
                  "`ADD_COND_SUCCEEDED`, `ADD_COND_FAILED` at line 3 column 65"},
        ErrorCase{"NumberForAgent",
                  "apiVersion: v0.1\nworkloads:\n  w: {agent: 12, runtime: r, runtimeConfig: c}\n",
                  "invalid type: integer `12`, expected a string at line 3 column 14"},
        ErrorCase{"SyntaxError", "apiVersion: [v0.1\n",
                  "end of sequence flow not found at line 2 column 1"}),
    [](const auto& info) { return info.param.name; });

TEST(StateVerifyTest, ApiVersionMustBeExactlyV01) {
  EXPECT_TRUE(State::verify_api_version("v0.1").has_value());
  EXPECT_EQ(State::verify_api_version("V0.1").error(),
            "Unsupported API version. Received 'V0.1', expected 'v0.1'");
  EXPECT_EQ(State::verify_api_version("").error(),
            "Unsupported API version. Received '', expected 'v0.1'");
}

// Checks run config keys first, then each workload's aliases, then the keys they refer to; the bad
// key must be erased before the alias check can be reached.
TEST(StateVerifyTest, ConfigKeysAndReferences) {
  State state;
  state.configs[""] = ConfigItem{"empty key is fine"};
  EXPECT_TRUE(state.verify_configs_format().has_value());
  state.configs["a.b"] = ConfigItem{"x"};
  EXPECT_EQ(state.verify_configs_format().error(),
            "Unsupported config item key. Received 'a.b', expected to have characters in "
            "^[a-zA-Z0-9_-]*$");
  state.configs.erase("a.b");
  // Indexing creates a default workload, which is enough because only its configs are examined.
  state.workloads["w"].configs["al ias"] = "key";
  EXPECT_EQ(state.verify_configs_format().error(),
            "Unsupported config alias. Received 'al ias', expected to have characters in "
            "^[a-zA-Z0-9_-]*$");
  state.workloads["w"].configs = {{"alias", "k.ey"}};
  EXPECT_EQ(state.verify_configs_format().error(),
            "Unsupported config reference key. Received 'k.ey', expected to have characters in "
            "^[a-zA-Z0-9_-]*$");
}

// Fills every workload field, both file content kinds and a multi-line runtime config, so the
// round trips touch each conversion.
State sample_state() {
  StoredWorkloadSpec workload;
  workload.agent = "agent_A";
  workload.tags = {{"owner", "me"}};
  workload.dependencies = {{"db", AddCondition::AddCondSucceeded}};
  workload.restart_policy = RestartPolicy::Always;
  workload.runtime = "podman";
  workload.runtime_config = "image: nginx\nports: 8080\n";
  workload.control_interface_access.allow_rules = {StateRule{ReadWriteEnum::ReadWrite, {"a.b"}}};
  workload.configs = {{"cfg", "port"}};
  workload.files = {{"/etc/x", Data{"text"}}, {"/bin/y", Base64Data{"AAAA"}}};
  State state;
  state.workloads["nginx"] = workload;
  state.configs["port"] = ConfigItem{"8080"};
  return state;
}

TEST(StateRoundTripTest, YamlTextAndProtoGiveAnEqualState) {
  State state = sample_state();
  // Writing may refuse some strings, so the text is checked before it is read back.
  auto text = yaml::to_text(state.to_yaml());
  ASSERT_TRUE(text.has_value());
  auto reread = State::from_yaml_text(*text);
  ASSERT_TRUE(reread.has_value()) << reread.error() << "\n" << *text;
  EXPECT_EQ(*reread, state);
  auto converted = State::from_proto(state.to_proto());
  ASSERT_TRUE(converted.has_value()) << converted.error();
  EXPECT_EQ(*converted, state);
}

TEST(StateRoundTripTest, WritesEveryKeyInOrder) {
  auto text = yaml::to_text(sample_state().to_yaml());
  // Every key is written in a fixed order, empty ones included such as denyRules: [], and the
  // runtime config with newlines becomes a quoted, escaped string.
  EXPECT_EQ(*text,
            "apiVersion: v0.1\n"
            "workloads:\n"
            "  nginx:\n"
            "    agent: agent_A\n"
            "    tags:\n"
            "      - key: owner\n"
            "        value: me\n"
            "    dependencies:\n"
            "      db: ADD_COND_SUCCEEDED\n"
            "    restartPolicy: ALWAYS\n"
            "    runtime: podman\n"
            "    runtimeConfig: \"image: nginx\\nports: 8080\\n\"\n"
            "    controlInterfaceAccess:\n"
            "      allowRules:\n"
            "        - type: StateRule\n"
            "          operation: ReadWrite\n"
            "          filterMask:\n"
            "            - a.b\n"
            "      denyRules: []\n"
            "    configs:\n"
            "      cfg: port\n"
            "    files:\n"
            "      - mountPoint: /etc/x\n"
            "        data: text\n"
            "      - mountPoint: /bin/y\n"
            "        binaryData: AAAA\n"
            "configs:\n"
            "  port: \"8080\"\n");
}

TEST(CompleteStateTest, EmptyMappingGivesTheDefault) {
  auto state = CompleteState::from_yaml(yaml::Value(yaml::Mapping{}));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(*state, CompleteState{});
  EXPECT_EQ(state->desired_state.api_version, "v0.1");
}

TEST(CompleteStateTest, MessageWithoutDesiredStateHasAnEmptyApiVersion) {
  // Unlike the YAML reader, a message without a desired state gives an empty version, so the
  // version check then fails.
  auto state = CompleteState::from_proto(krondix_base::CompleteState{});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->desired_state.api_version, "");
  EXPECT_FALSE(State::verify_api_version(state->desired_state.api_version).has_value());
}

TEST(CompleteStateTest, EmptyMapsLeaveTheirMessagesOut) {
  // The desired state message is always set, but empty workload states and agents leave their
  // sub-messages unset.
  krondix_base::CompleteState message = CompleteState{}.to_proto();
  EXPECT_TRUE(message.has_desired_state());
  EXPECT_FALSE(message.has_workload_states());
  EXPECT_FALSE(message.has_agents());
}

TEST(CompleteStateTest, RoundTripsThroughYamlAndProto) {
  CompleteState state;
  state.desired_state = sample_state();
  // One failed workload state with info makes that part non-empty in both round trips.
  state.workload_states.process_new_states(
      {{{"agent_A", "nginx", "abc"}, {Failed{FailedSubstate::Lost}, "gone"}}});
  state.agents.entry("agent_A");
  state.agents.entry("agent_B", AgentAttributes{});
  auto from_yaml = CompleteState::from_yaml(state.to_yaml());
  ASSERT_TRUE(from_yaml.has_value()) << from_yaml.error().to_string();
  EXPECT_EQ(*from_yaml, state);
  auto from_proto = CompleteState::from_proto(state.to_proto());
  ASSERT_TRUE(from_proto.has_value());
  EXPECT_EQ(*from_proto, state);
}

// A ConfigItem without a value fails alone, as an array element beside a valid one, and inside a
// State message, each time with the same text.
TEST(ConfigItemProtoTest, ItemWithoutValueFailsAtAnyDepth) {
  krondix_base::ConfigItem message;
  EXPECT_EQ(ConfigItem::from_proto(message).error(), "Value of ConfigItem is None");
  message.mutable_array()->add_values()->set_string("ok");
  message.mutable_array()->add_values();
  EXPECT_EQ(ConfigItem::from_proto(message).error(), "Value of ConfigItem is None");
  krondix_base::State state;
  (*state.mutable_configs()->mutable_configs())["k"] = message;
  EXPECT_EQ(State::from_proto(state).error(), "Value of ConfigItem is None");
}

}  // namespace
}  // namespace krondo::common
