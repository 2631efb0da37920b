/*
 * Checks `DeleteGraph` through its `graph()` view. `added` builds specs on agent_A with id 1234,
 * while `deleted` and `reported` use id 5678 and any agent, so that lookups succeeding across
 * these differences show that only workload names count. A fixture fills in two edges, A on B and
 * D on C, for the removal tests.
 */
#include "server/src/krondo_server/delete_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/src/krondo_server/testing/captured_log.h"

namespace krondo::server {
namespace {

using common::AddCondition;
using common::DeleteCondition;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr DeleteCondition kNotPendingNorRunning = DeleteCondition::DelCondNotPendingNorRunning;

common::WorkloadSpec added(std::string name, std::map<std::string, AddCondition> dependencies) {
  common::WorkloadSpec spec;
  spec.instance_name = {"agent_A", std::move(name), "1234"};
  spec.dependencies = std::move(dependencies);
  return spec;
}

common::DeletedWorkload deleted(std::string name, std::string agent = "agent_A") {
  return {{std::move(agent), std::move(name), "5678"}, {}};
}

common::WorkloadState reported(std::string name, common::ExecutionState state,
                               std::string agent = "agent_A") {
  return {{std::move(agent), std::move(name), "5678"}, std::move(state)};
}

// Only B is kept: E and F carry succeeded and failed conditions, which `insert` skips.
TEST(DeleteGraphTest, InsertRecordsOnlyRunningDependencies) {
  DeleteGraph graph;
  graph.insert(std::vector{added("A", {{"B", AddCondition::AddCondRunning},
                                       {"E", AddCondition::AddCondSucceeded},
                                       {"F", AddCondition::AddCondFailed}})});
  EXPECT_EQ(graph.graph(), (DeleteGraph::Graph{{"B", {{"A", kNotPendingNorRunning}}}}));
}

TEST(DeleteGraphTest, InsertGathersDependentsAndKeepsDependenciesThatWentAway) {
  DeleteGraph graph;
  graph.insert(std::vector{added("A", {{"B", AddCondition::AddCondRunning}}),
                           added("D", {{"B", AddCondition::AddCondRunning}})});
  // A later version of A no longer depends on B: its old entry stays until B's goes.
  graph.insert(std::vector{added("A", {})});
  // Both A and D sit under B, and the second insert, which brings no dependencies, removes
  // nothing.
  EXPECT_EQ(
      graph.graph(),
      (DeleteGraph::Graph{{"B", {{"A", kNotPendingNorRunning}, {"D", kNotPendingNorRunning}}}}));
}

TEST(DeleteGraphTest, GivesDeletedWorkloadsTheirDependentsByWorkloadName) {
  DeleteGraph graph;
  graph.insert(std::vector{added("A", {{"B", AddCondition::AddCondRunning}}),
                           added("D", {{"B", AddCondition::AddCondRunning}})});
  // B on another agent with another config hash is the same workload name.
  std::vector deleted_workloads{deleted("B", "agent_B"), deleted("C")};
  // C holds a stale condition so that the test shows that a name without an entry is left alone
  // rather than cleared.
  deleted_workloads[1].dependencies = {{"stale", DeleteCondition::DelCondRunning}};
  graph.apply_delete_conditions_to(deleted_workloads);
  EXPECT_EQ(deleted_workloads[0].dependencies,
            (DeleteGraph::Dependents{{"A", kNotPendingNorRunning}, {"D", kNotPendingNorRunning}}));
  // No one depends on C: it keeps what it held.
  EXPECT_EQ(deleted_workloads[1].dependencies,
            (DeleteGraph::Dependents{{"stale", DeleteCondition::DelCondRunning}}));
  // Applying conditions reads the graph only; its single entry for B remains.
  EXPECT_EQ(graph.graph().size(), 1u);
}

// With an empty graph, the workload keeps the empty conditions it was built with.
TEST(DeleteGraphTest, AWorkloadNoOneDependsOnIsDeletedWithoutConditions) {
  DeleteGraph graph;
  std::vector deleted_workloads{deleted("A")};
  graph.apply_delete_conditions_to(deleted_workloads);
  EXPECT_THAT(deleted_workloads[0].dependencies, IsEmpty());
}

class DeleteGraphRemovalTest : public testing::Test {
 protected:
  void SetUp() override {
    graph_.insert(std::vector{added("A", {{"B", AddCondition::AddCondRunning}}),
                              added("D", {{"C", AddCondition::AddCondRunning}})});
  }

  DeleteGraph graph_;
};

// Both reports name B; the first, from agent_B, erases the entry and logs its instance name, and
// the second finds nothing, so there is exactly one record and C's entry stays.
TEST_F(DeleteGraphRemovalTest, RemovesTheEntryOfARemovedWorkloadOnceWithARecord) {
  test_support::CapturedLog log("krondod::krondo_server::delete_graph=debug");
  graph_.remove_deleted_workloads_from_delete_graph(std::vector{
      reported("B", common::ExecutionState::removed(), "agent_B"),
      reported("B", common::ExecutionState::removed()),
  });
  EXPECT_EQ(graph_.graph(), (DeleteGraph::Graph{{"C", {{"D", kNotPendingNorRunning}}}}));
  EXPECT_THAT(log.records(), ElementsAre("DEBUG krondod::krondo_server::delete_graph] Removed "
                                         "'B.5678.agent_B' from delete graph."));
}

// Stopping and running are not removed, so B and C stay; A is removed but appears only as a
// dependent inside B's entry, never as a key, so nothing is erased and nothing is logged.
TEST_F(DeleteGraphRemovalTest, KeepsEntriesOfWorkloadsThatAreNotRemoved) {
  test_support::CapturedLog log("krondod::krondo_server::delete_graph=debug");
  graph_.remove_deleted_workloads_from_delete_graph(std::vector{
      reported("B",
               common::ExecutionState{common::Stopping{common::StoppingSubstate::Stopping}, ""}),
      reported("C", common::ExecutionState{common::Running{}, ""}),
      reported("A", common::ExecutionState::removed()),  // a dependent, not a key
  });
  EXPECT_EQ(graph_.graph().size(), 2u);
  EXPECT_THAT(log.records(), IsEmpty());
}

}  // namespace
}  // namespace krondo::server
