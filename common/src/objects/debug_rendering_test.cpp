// The debug renderings that log lines show: each record's name and its fields by name.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/src/commands.h"
#include "common/src/objects/complete_state.h"

namespace krondo::common {
namespace {

// Every field is set to a non-default value so the rendering test reaches each one.
StoredWorkloadSpec full_workload() {
  StoredWorkloadSpec spec;
  spec.agent = "agent_A";
  // The embedded quotes check that tag values are escaped, rendering as "team \"a\"".
  spec.tags = {{"owner", "team \"a\""}};
  spec.dependencies = {{"db", AddCondition::AddCondRunning},
                       {"init", AddCondition::AddCondSucceeded}};
  spec.restart_policy = RestartPolicy::OnFailure;
  spec.runtime = "podman";
  spec.runtime_config = "image: nginx\n";
  spec.control_interface_access.allow_rules = {StateRule{ReadWriteEnum::Read, {"desiredState"}}};
  spec.configs = {{"port", "web_port"}};
  // File contents render only as their kind and byte count: "abc" shows as Data(3 bytes) and
  // "AAAA" as Base64Data(4 bytes).
  spec.files = {{"/etc/a.conf", Data{"abc"}}, {"/bin/b", Base64Data{"AAAA"}}};
  return spec;
}

// This is the rendering expected for full_workload(); it is also spliced into the complete-state
// expectation through a {} placeholder.
constexpr std::string_view kFullWorkloadText =
    R"(StoredWorkloadSpec { agent: "agent_A", tags: [Tag { key: "owner", value: "team \"a\"" }], )"
    R"(dependencies: {"db": ADD_COND_RUNNING, "init": ADD_COND_SUCCEEDED}, )"
    R"(restart_policy: ON_FAILURE, runtime: "podman", runtime_config: "image: nginx\n", )"
    R"(control_interface_access: ControlInterfaceAccess { allow_rules: [StateRule { )"
    R"(operation: Read, filter_mask: ["desiredState"] }], deny_rules: [] }, )"
    R"(configs: {"port": "web_port"}, files: [File { mount_point: "/etc/a.conf", )"
    R"(file_content: Data(3 bytes) }, File { mount_point: "/bin/b", )"
    R"(file_content: Base64Data(4 bytes) }] })";

TEST(DebugRenderingTest, StoredWorkloadSpecShowsEveryField) {
  EXPECT_EQ(fmt::format("{}", full_workload()), kFullWorkloadText);
}

TEST(DebugRenderingTest, ConfigItemShowsItsVariantsNested) {
  const ConfigItem item{ConfigItem::Object{
      {"list", ConfigItem{ConfigItem::Array{ConfigItem{"a"}, ConfigItem{ConfigItem::Object{}}}}},
      {"port", ConfigItem{"8080"}}}};
  EXPECT_EQ(fmt::format("{}", item),
            R"(Object({"list": Array([String("a"), Object({})]), "port": String("8080")}))");
}

// A default State has api_version "v0.1" and empty maps, and empty state and agent maps render as
// bare names such as WorkloadStatesMap {}.
TEST(DebugRenderingTest, DefaultStateAndCompleteState) {
  EXPECT_EQ(fmt::format("{}", State{}),
            R"(State { api_version: "v0.1", workloads: {}, configs: {} })");
  EXPECT_EQ(fmt::format("{}", CompleteState{}),
            R"(CompleteState { desired_state: State { api_version: "v0.1", workloads: {}, )"
            R"(configs: {} }, workload_states: WorkloadStatesMap {}, agents: AgentMap {} })");
}

TEST(DebugRenderingTest, CompleteStateShowsWorkloadsStatesAndAgents) {
  CompleteState state;
  state.desired_state.workloads.emplace("nginx", full_workload());
  state.desired_state.configs.emplace("web_port", ConfigItem{"8080"});
  // Each entry is keyed by agent, workload name and id. The expected text nests them in that
  // order, with one agent holding two ids of one workload.
  state.workload_states.process_new_states(
      {{{"agent_A", "nginx", "1234"}, {Running{}, "up"}},
       {{"agent_A", "nginx", "5678"}, {Pending{PendingSubstate::Starting}, ""}},
       {{"agent_B", "db", "9"}, ExecutionState::agent_disconnected()}});
  state.agents.entry("agent_A") = {CpuUsage{42}, FreeMemory{1024}};
  // agent_B gets no attributes, so both of its fields render as None.
  state.agents.entry("agent_B", {});
  // Braces in this expectation are doubled because the text goes through fmt::format to insert
  // kFullWorkloadText.
  EXPECT_EQ(fmt::format("{}", state),
            fmt::format(
                R"(CompleteState {{ desired_state: State {{ api_version: "v0.1", )"
                R"(workloads: {{"nginx": {}}}, configs: {{"web_port": String("8080")}} }}, )"
                R"(workload_states: WorkloadStatesMap {{ "agent_A": {{"nginx": {{)"
                R"("1234": ExecutionState {{ state: Running(Ok), additional_info: "up" }}, )"
                R"("5678": ExecutionState {{ state: Pending(Starting), additional_info: "" }})"
                R"(}}}}, "agent_B": {{"db": {{"9": ExecutionState {{ state: AgentDisconnected, )"
                R"(additional_info: "" }}}}}} }}, agents: AgentMap {{ "agent_A": AgentAttributes )"
                R"({{ cpu_usage: 42, free_memory: 1024 }}, "agent_B": AgentAttributes {{ )"
                R"(cpu_usage: None, free_memory: None }} }} }})",
                kFullWorkloadText));
}

TEST(DebugRenderingTest, UpdateRequestShowsTheStateAndTheMask) {
  UpdateStateRequest update;
  update.state.desired_state.api_version = "v0.2";
  update.update_mask = {"desiredState.workloads.nginx"};
  // The request id string is carried through as is and shows up quoted in the rendering.
  const ToServer message = Request{"cli-conn-1@7", std::move(update)};
  EXPECT_EQ(fmt::format("{}", message),
            R"(Request { request_id: "cli-conn-1@7", request_content: UpdateStateRequest { )"
            R"(state: CompleteState { desired_state: State { api_version: "v0.2", workloads: {}, )"
            R"(configs: {} }, workload_states: WorkloadStatesMap {}, agents: AgentMap {} }, )"
            R"(update_mask: ["desiredState.workloads.nginx"] } })");
}

}  // namespace
}  // namespace krondo::common
