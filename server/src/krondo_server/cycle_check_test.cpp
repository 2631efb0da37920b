/*
 * Checks the cycle search through a table of cases and through the records it logs. `state_of`
 * builds a state from short workload lists, `run` turns an optional vector of start names into the
 * optional span that `dfs` takes, and each `DfsCase` pairs a graph and a start list with the name
 * at which the first cycle is expected to close. Further tests run a long chain and compare the
 * exact trace and debug records, which `CapturedLog` captures at the level it is given.
 */
#include "server/src/krondo_server/cycle_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/src/krondo_server/testing/captured_log.h"

namespace krondo::server::cycle_check {
namespace {

using common::AddCondition;
using testing::ElementsAre;

// One condition applies to every dependency of the workload; the default is `AddCondRunning`,
// although the search treats every condition as an edge.
struct Workload {
  std::string name;
  std::vector<std::string> dependencies;
  AddCondition condition = AddCondition::AddCondRunning;
};

// Agent and runtime are fixed because the search reads only names and dependencies; `emplace`
// keeps the first entry when a workload name or a dependency name repeats.
common::State state_of(const std::vector<Workload>& workloads) {
  common::State state;
  for (const Workload& workload : workloads) {
    common::StoredWorkloadSpec spec;
    spec.agent = "agent_A";
    spec.runtime = "podman";
    for (const std::string& dependency : workload.dependencies) {
      spec.dependencies.emplace(dependency, workload.condition);
    }
    state.workloads.emplace(workload.name, std::move(spec));
  }
  return state;
}

// A missing list means every workload of the state, while an engaged empty vector becomes an empty
// span that searches nothing; the span borrows the vector, which outlives the call.
std::optional<std::string> run(const common::State& state,
                               const std::optional<std::vector<std::string>>& start_nodes) {
  if (!start_nodes) return dfs(state, std::nullopt);
  return dfs(state, std::span<const std::string>(*start_nodes));
}

// `name` becomes the test name suffix, so it may hold only letters and digits; an empty `cycle`
// means no cycle is expected.
struct DfsCase {
  std::string name;
  std::vector<Workload> workloads;
  std::optional<std::vector<std::string>> start_nodes;
  std::optional<std::string> cycle;
};

class DfsTest : public testing::TestWithParam<DfsCase> {};

TEST_P(DfsTest, ReturnsTheWorkloadAtWhichTheFirstCycleCloses) {
  const DfsCase& test_case = GetParam();
  EXPECT_EQ(run(state_of(test_case.workloads), test_case.start_nodes), test_case.cycle)
      << test_case.name;
}

// d is reached twice from a, through b and through c; on the second arrival d is visited but
// already off the path, so it does not count as a cycle.
const std::vector<Workload> kDiamond{{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}};
const std::vector<Workload> kMutual{{"a", {"b"}}, {"b", {"a"}}};
// From a: visit a and push b, visit b and push c, visit c, whose dependency a is visited and still
// on the path, so the result is "a"; from c it is "c" in the same way.
const std::vector<Workload> kRing{{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}};

INSTANTIATE_TEST_SUITE_P(
    CycleCheck, DfsTest,
    testing::Values(
        DfsCase{"NoDependenciesEveryStart", {{"a", {}}, {"b", {}}}, std::nullopt, std::nullopt},
        DfsCase{"NoDependenciesOneStart", {{"a", {}}, {"b", {}}}, {{"b"}}, std::nullopt},
        DfsCase{"EmptyStartListSearchesNothing", kMutual, {{}}, std::nullopt},
        DfsCase{"SelfDependency", {{"x", {"x"}}}, {{"x"}}, "x"},
        DfsCase{"SelfDependencyEveryStart", {{"a", {}}, {"x", {"x"}}}, std::nullopt, "x"},
        DfsCase{"TwoWorkloadsFromA", kMutual, {{"a"}}, "a"},
        DfsCase{"TwoWorkloadsFromB", kMutual, {{"b"}}, "b"},
        DfsCase{"ThreeWorkloadsFromA", kRing, {{"a"}}, "a"},
        DfsCase{"ThreeWorkloadsFromC", kRing, {{"c"}}, "c"},
        DfsCase{"ThreeWorkloadsEveryStart", kRing, std::nullopt, "a"},
        DfsCase{"AnyAddConditionMakesAnEdge",
                {{"a", {"b"}, AddCondition::AddCondSucceeded},
                 {"b", {"a"}, AddCondition::AddCondFailed}},
                {{"b"}},
                "b"},
        DfsCase{"DiamondFromItsTop", kDiamond, {{"a"}}, std::nullopt},
        DfsCase{"DiamondEveryStart", kDiamond, std::nullopt, std::nullopt},
        DfsCase{"DependencyOnAnAbsentWorkload", {{"a", {"ghost"}}}, {{"a"}}, std::nullopt},
        DfsCase{"AbsentStartName", kMutual, {{"ghost"}}, std::nullopt},
        DfsCase{"AbsentStartNameThenACycle", kMutual, {{"b", "aa"}}, "b"},
        DfsCase{"OnlyTheLaterStartLiesOnACycle",
                {{"a", {}}, {"y", {"z"}}, {"z", {"y"}}},
                {{"z", "a"}},
                "z"},
        // Start names go in ascending order: a reaches the cycle through y first.
        DfsCase{"TheEarlierStartReachesTheCycleElsewhere",
                {{"a", {"y"}}, {"y", {"z"}}, {"z", {"y"}}},
                {{"z", "a"}},
                "y"},
        // Dependencies go in descending order: b's cycle is found before a's.
        DfsCase{"TheGreatestDependencyIsSearchedFirst",
                {{"w", {"a", "b"}}, {"a", {"x"}}, {"x", {"a"}}, {"b", {"y"}}, {"y", {"b"}}},
                {{"w"}},
                "b"},
        // b enters the stack twice before its visit; its older entry must leave the path as
        // it is, or the cycle through r is missed.
        DfsCase{"AWorkloadPushedTwice",
                {{"r", {"a", "m"}}, {"a", {"r"}}, {"m", {"b", "c"}}, {"c", {"b"}}, {"b", {}}},
                {{"r"}},
                "r"},
        DfsCase{"ACycleNotReachableFromTheStart",
                {{"a", {"b"}}, {"b", {}}, {"x", {"y"}}, {"y", {"x"}}},
                {{"a"}},
                std::nullopt}),
    [](const testing::TestParamInfo<DfsCase>& info) { return info.param.name; });

// A chain of 1000 workloads, w0000 to w0999, each depending on the next; w0999 depends on w1000,
// which is absent and skipped, and the explicit stack keeps a chain this long off the call stack.
TEST(DfsTest, SearchesALongChainWithoutACycle) {
  std::vector<Workload> chain;
  for (int i = 0; i < 1000; ++i) {
    chain.push_back({fmt::format("w{:04}", i), {fmt::format("w{:04}", i + 1)}});
  }
  EXPECT_EQ(run(state_of(chain), std::nullopt), std::nullopt);
  // Closing the ring: from w0500 the search runs to w0999, then w0000 to w0499, whose dependency
  // w0500 is still on the path, so the result is "w0500".
  chain.back().dependencies = {"w0000"};
  EXPECT_EQ(run(state_of(chain), std::vector<std::string>{"w0500"}), "w0500");
}

// The prefix, made of level and target, that each captured record carries before its message.
constexpr std::string_view kTrace = "TRACE krondod::krondo_server::cycle_check] ";
constexpr std::string_view kDebug = "DEBUG krondod::krondo_server::cycle_check] ";

std::string trace(std::string_view message) {
  return std::string(kTrace) + std::string(message);
}
std::string debug(std::string_view message) {
  return std::string(kDebug) + std::string(message);
}

// The search stops at the cycle, so no "remove" records follow the two visits.
TEST(DfsLogTest, TracesTheSearchAndReportsTheCycle) {
  test_support::CapturedLog log("krondod::krondo_server::cycle_check=trace");
  EXPECT_EQ(run(state_of(kMutual), std::vector<std::string>{"a"}), "a");
  EXPECT_THAT(log.records(),
              ElementsAre(trace(R"(Execute cyclic dependency check with start_nodes = ["a"])"),
                          trace("searching for workload = 'a'"), trace("visit 'a'"),
                          trace("visit 'b'"), debug("workload 'a' is part of a cycle.")));
}

TEST(DfsLogTest, TracesSkippedAndFinishedWorkloadsWithoutAStartList) {
  test_support::CapturedLog log("krondod::krondo_server::cycle_check=trace");
  // a reaches b, so b is passed over as a start name; the absent dependency is pushed again
  // when a leaves the stack.
  EXPECT_EQ(run(state_of({{"a", {"b", "ghost"}}, {"b", {}}}), std::nullopt), std::nullopt);
  // "ghost" sorts above "b", so it is popped and skipped before b is visited; b is never a start
  // of its own because it is visited by then, and an absent name never becomes visited, so a's
  // dependencies push it once more.
  EXPECT_THAT(
      log.records(),
      ElementsAre(trace("Execute cyclic dependency check with start_nodes = None"),
                  trace("searching for workload = 'a'"), trace("visit 'a'"),
                  trace("workload 'ghost' is skipped because it is not part of the state."),
                  trace("visit 'b'"), trace("remove 'b' from path"), trace("remove 'a' from path"),
                  trace("workload 'ghost' is skipped because it is not part of the state.")));
}

// Tracing is checked once per call, so at debug level the search writes only the cycle record.
TEST(DfsLogTest, WritesOnlyTheCycleRecordAtDebugLevel) {
  test_support::CapturedLog log("krondod::krondo_server::cycle_check=debug");
  EXPECT_EQ(run(state_of({{"x", {"x"}}}), std::vector<std::string>{"x"}), "x");
  EXPECT_THAT(log.records(), ElementsAre(debug("workload 'x' is part of a cycle.")));
}

}  // namespace
}  // namespace krondo::server::cycle_check
