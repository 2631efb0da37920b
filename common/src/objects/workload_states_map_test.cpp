/*
 * Unit tests for WorkloadStatesMap cover initial states, ordered updates, removal with pruning,
 * agent disconnects, per-agent queries and the protobuf and YAML round trips. They also test how
 * AgentMap handles resource figures, greetings, removal and conversions.
 */
#include "common/src/objects/workload_states_map.h"

#include <gtest/gtest.h>

#include "common/src/objects/agent_map.h"

namespace krondo::common {
namespace {

// Sets only the instance name, which is all that initial_state reads from a spec.
WorkloadSpec workload(std::string agent, std::string name, std::string id) {
  WorkloadSpec spec;
  spec.instance_name = {std::move(agent), std::move(name), std::move(id)};
  return spec;
}

TEST(WorkloadStatesMapTest, InitialStateKeepsExistingEntries) {
  WorkloadStatesMap map;
  map.initial_state({workload("A", "w", "1"), workload("", "u", "2")});
  map.process_new_states({{{"A", "w", "1"}, {Running{}, ""}}});
  // A second initial_state must not reset the Running state reported in between. The agent-less
  // workload keeps the NotScheduled it got first.
  map.initial_state({workload("A", "w", "1")});
  EXPECT_EQ(*map.get_workload_state_for_workload({"A", "w", "1"}), (ExecutionState{Running{}, ""}));
  EXPECT_EQ(*map.get_workload_state_for_workload({"", "u", "2"}), ExecutionState::not_scheduled());
}

TEST(WorkloadStatesMapTest, RemovedStatePrunesEmptiedLevels) {
  WorkloadStatesMap map;
  map.initial_state({workload("A", "w", "1")});
  // Two states for the same instance arrive in one batch, and the later one must win.
  map.process_new_states(
      {{{"A", "w", "1"}, {Running{}, "first"}}, {{"A", "w", "1"}, {Running{}, "second"}}});
  EXPECT_EQ(map.get_workload_state_for_workload({"A", "w", "1"})->additional_info, "second");
  // Removing the only instance prunes both levels, so the map is empty and to_proto yields
  // nothing.
  map.process_new_states({{{"A", "w", "1"}, ExecutionState::removed()}});
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(map.get_workload_state_for_agent("A").empty());
  EXPECT_FALSE(map.to_proto().has_value());
}

TEST(WorkloadStatesMapTest, AgentDisconnectedMarksEveryInstanceAndKeepsThem) {
  WorkloadStatesMap map;
  map.initial_state({workload("A", "w", "1"), workload("A", "w", "2"), workload("A", "v", "3"),
                     workload("B", "x", "4")});
  map.agent_disconnected("A");
  // Disconnecting an unknown agent must add no entry; the count of four below depends on that.
  map.agent_disconnected("unknown");
  auto states = map.get_workload_state_for_agent("A");
  ASSERT_EQ(states.size(), 3u);
  for (const WorkloadState& state : states) {
    EXPECT_EQ(state.execution_state, ExecutionState::agent_disconnected());
  }
  EXPECT_EQ(map.get_workload_state_excluding_agent("A").size(), 1u);
  EXPECT_EQ(map.get_workload_state_excluding_agent("nobody").size(), 4u);
}

TEST(WorkloadStatesMapTest, ConvertsBothWays) {
  WorkloadStatesMap map;
  // The entry comes from process_new_states alone, with no initial_state, so it also checks that
  // updating creates all levels.
  map.process_new_states({{{"A", "w", "1"}, {Stopping{StoppingSubstate::WaitingToStop}, "i"}}});
  auto message = map.to_proto();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(WorkloadStatesMap::from_proto(*message), map);
  auto from_yaml = WorkloadStatesMap::from_yaml(map.to_yaml());
  ASSERT_TRUE(from_yaml.has_value());
  EXPECT_EQ(*from_yaml, map);
}

// Figures for an agent that was never entered are dropped. After entry, a later update followed by
// a second entry keeps the figures instead of resetting them to the greeted defaults. After
// removal, updates are dropped again.
TEST(AgentMapTest, LoadOfUnknownAgentsIsDroppedAndHelloKeepsFigures) {
  AgentMap agents;
  agents.update_resource_availability({"A", {50}, {1024}});
  EXPECT_FALSE(agents.contains_key("A"));
  agents.entry("A");
  EXPECT_EQ(agents.agents().at("A"), AgentAttributes::greeted());
  agents.update_resource_availability({"A", {50}, {1024}});
  agents.entry("A");
  EXPECT_EQ(agents.agents().at("A"), (AgentAttributes{CpuUsage{50}, FreeMemory{1024}}));
  agents.remove("A");
  agents.update_resource_availability({"A", {1}, {1}});
  EXPECT_TRUE(agents.empty());
  EXPECT_FALSE(agents.to_proto().has_value());
}

TEST(AgentMapTest, AbsentFiguresAreNullInYamlAndSurviveConversions) {
  AgentMap agents;
  agents.entry("greeted");
  // An agent entered with empty attributes writes null figures. A greeted one writes a nested
  // cpu_usage mapping holding 0, and both forms must survive YAML and protobuf.
  agents.entry("unknown", AgentAttributes{});
  yaml::Value value = agents.to_yaml();
  const yaml::Mapping& unknown = *value.as_mapping()->find("unknown")->as_mapping();
  EXPECT_TRUE(unknown.find("cpu_usage")->is_null());
  const yaml::Mapping& greeted = *value.as_mapping()->find("greeted")->as_mapping();
  EXPECT_EQ(*greeted.find("cpu_usage")->as_mapping()->find("cpu_usage"),
            yaml::Value(yaml::Integer(0)));
  auto back = AgentMap::from_yaml(value);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, agents);
  EXPECT_EQ(AgentMap::from_proto(*agents.to_proto()), agents);
}

}  // namespace
}  // namespace krondo::common
