/*
 * Tests how ServerState applies updates and answers queries. The fixture starts each test with two
 * workloads already applied: nginx on agent_A and db on agent_B. update takes a complete state and
 * a list of field-mask paths. With an empty mask the request replaces the desired state; with a
 * non-empty mask only the named paths are taken from the request. The tests check the three
 * outcomes: an error, NothingToDo, or AddedDeletedWorkloads listing the instances to delete and
 * add, and that a rejected update leaves the stored and rendered state as they were.
 */
#include "server/src/krondo_server/server_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/src/logging/log.h"
#include "server/src/testing/complete_state_from.h"

namespace krondo::server {
namespace {

using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Baseline manifest with the two workloads on different agents, so a change or mask that touches
// one of them can be checked against the other, which stays untouched.
constexpr const char* kTwoWorkloads = R"(apiVersion: v0.1
workloads:
  nginx:
    agent: agent_A
    runtime: podman
    runtimeConfig: "image: nginx"
  db:
    agent: agent_B
    runtime: podman
    runtimeConfig: "image: postgres"
)";

using fixtures::state_from;

// Keeps only the workload part of each instance name, so matchers compare names regardless of
// agent, hash or order.
std::vector<std::string> names(const std::vector<common::WorkloadSpec>& workloads) {
  std::vector<std::string> result;
  for (const auto& w : workloads) result.push_back(w.instance_name.workload_name);
  return result;
}

// The same reduction for deleted workloads, which are a separate type and so need their own
// overload.
std::vector<std::string> names(const std::vector<common::DeletedWorkload>& workloads) {
  std::vector<std::string> result;
  for (const auto& w : workloads) result.push_back(w.instance_name.workload_name);
  return result;
}

class ServerStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // Logging is switched off so update's records do not clutter test output; TearDown restores
    // the default filter because log::init changes global state that later tests would inherit.
    log::init(log::LogFilter::parse("off"), log::ColorMode::Never);
    // A fatal failure here stops gtest from running the test body, so every test can rely on the
    // baseline being applied.
    ASSERT_TRUE(server_state_.update(state_from(kTwoWorkloads), {}));
  }
  void TearDown() override { log::init(log::LogFilter::default_filter(), log::ColorMode::Never); }

  // Unwraps an outcome that is expected to hold changes; on NothingToDo it records a non-fatal
  // failure and returns empty lists, so the caller's own expectations then fail instead of reading
  // a missing value.
  AddedDeletedWorkloads changes(std::expected<UpdateOutcome, UpdateStateError> outcome) {
    // gtest evaluates the streamed message only when the expectation fails, so error() is called
    // only when the outcome holds an error.
    EXPECT_TRUE(outcome) << outcome.error().to_string();
    const auto* result = std::get_if<AddedDeletedWorkloads>(&*outcome);
    EXPECT_NE(result, nullptr) << "nothing to do";
    return result ? *result : AddedDeletedWorkloads{};
  }

  ServerState server_state_;
};

// A state equal to the stored one gives NothingToDo, not an AddedDeletedWorkloads with empty
// lists.
TEST_F(ServerStateTest, TheSameStateAgainIsNothingToDo) {
  const auto outcome = server_state_.update(state_from(kTwoWorkloads), {});
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<NothingToDo>(*outcome));
}

// A config that no workload references renders no workload differently, so the outcome is
// NothingToDo, yet the new config is still kept in the stored state.
TEST_F(ServerStateTest, AnUnreferencedConfigIsStoredWithNothingToDo) {
  auto state = state_from(kTwoWorkloads);
  state.desired_state.configs.emplace("unused", common::ConfigItem{std::string("x")});
  const auto outcome = server_state_.update(state, {});
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<NothingToDo>(*outcome));
  EXPECT_TRUE(server_state_.state().desired_state.configs.contains("unused"));
}

// With an empty mask, a request that has no workloads deletes both stored ones, adds none and
// leaves no rendered workloads.
TEST_F(ServerStateTest, AStateWithoutWorkloadsDeletesThemAll) {
  const auto result = changes(server_state_.update(state_from("apiVersion: v0.1\n"), {}));
  EXPECT_THAT(result.added, IsEmpty());
  EXPECT_THAT(names(result.deleted), UnorderedElementsAre("nginx", "db"));
  EXPECT_TRUE(server_state_.rendered_workloads().empty());
}

// Only nginx is taken from the request; db is kept even though the request lacks it.
TEST_F(ServerStateTest, AMaskTakesOnlyTheNamedWorkload) {
  auto request = state_from(R"(apiVersion: v0.1
workloads:
  nginx:
    agent: agent_C
    runtime: podman
    runtimeConfig: "image: nginx"
)");
  // Moving nginx from agent_A to agent_C shows up as one delete plus one add, because the agent is
  // part of the instance name.
  const auto result = changes(server_state_.update(request, {"desiredState.workloads.nginx"}));
  EXPECT_THAT(names(result.added), UnorderedElementsAre("nginx"));
  EXPECT_THAT(names(result.deleted), UnorderedElementsAre("nginx"));
  EXPECT_EQ(result.added[0].instance_name.agent_name, "agent_C");
  EXPECT_TRUE(server_state_.state().desired_state.workloads.contains("db")) << "untouched";
}

// A masked workload missing from the request counts as taking its absence, so db is deleted and
// nothing is added.
TEST_F(ServerStateTest, AMaskedWorkloadTheRequestLacksIsDeleted) {
  const auto result = changes(
      server_state_.update(state_from("apiVersion: v0.1\n"), {"desiredState.workloads.db"}));
  EXPECT_THAT(result.added, IsEmpty());
  EXPECT_THAT(names(result.deleted), UnorderedElementsAre("db"));
}

// A path below a node that exists in neither the stored state nor the request is an error, and the
// stored state, compared with a copy taken before, stays the same.
TEST_F(ServerStateTest, AMaskBelowANodeNeitherStateHasFails) {
  const auto before = server_state_.state();
  const auto outcome = server_state_.update(state_from("apiVersion: v0.1\n"),
                                            {"desiredState.workloads.absent.agent"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(),
            "Could not find field desiredState.workloads.absent.agent");
  EXPECT_EQ(server_state_.state(), before);
}

// Naming the missing workload itself is not an error; only a path below the missing node fails.
TEST_F(ServerStateTest, AMaskNamingAnAbsentWorkloadChangesNothing) {
  const auto outcome =
      server_state_.update(state_from("apiVersion: v0.1\n"), {"desiredState.workloads.absent"});
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<NothingToDo>(*outcome));
}

// Masks naming whole parts of the desired state take exactly those parts from the request.
struct WholePartsCase {
  // Also used as the test-name suffix by the instantiation's name generator.
  std::string name;
  std::vector<std::string> mask;
  // Whether the resulting workloads must equal the request's (true) or the state before (false);
  // the next two fields do the same for configs and the API version.
  bool takes_workloads;
  bool takes_configs;
  bool takes_api_version;
};

class ServerStateWholeParts : public ServerStateTest,
                              public testing::WithParamInterface<WholePartsCase> {};

// The current state gets the config "kept" and the request has "new", a different workload and
// apiVersion v0.2, so each of the three parts differs between the two and the check shows which
// side it came from.
TEST_P(ServerStateWholeParts, TakeThemFromTheRequest) {
  const auto& c = GetParam();
  auto current = state_from(kTwoWorkloads);
  current.desired_state.configs.emplace("kept", common::ConfigItem{std::string("old")});
  ASSERT_TRUE(server_state_.update(current, {}));

  auto request = state_from(R"(apiVersion: v0.2
workloads:
  redis:
    agent: agent_A
    runtime: podman
    runtimeConfig: "image: redis"
)");
  request.desired_state.configs.emplace("new", common::ConfigItem{std::string("x")});
  // Must succeed for every case, including DesiredState, which takes the v0.2 version.
  ASSERT_TRUE(server_state_.update(request, c.mask));

  const common::State& result = server_state_.state().desired_state;
  const common::State& asked = request.desired_state;
  const common::State& before = current.desired_state;
  EXPECT_EQ(result.workloads, c.takes_workloads ? asked.workloads : before.workloads);
  EXPECT_EQ(result.configs, c.takes_configs ? asked.configs : before.configs);
  EXPECT_EQ(result.api_version, c.takes_api_version ? asked.api_version : before.api_version);
}

// Repeated shows that a duplicated path counts once, and WithAPathBelow that a path under one
// already in the mask adds nothing; only the whole "desiredState" takes the API version.
INSTANTIATE_TEST_SUITE_P(
    Masks, ServerStateWholeParts,
    testing::Values(
        WholePartsCase{"Workloads", {"desiredState.workloads"}, true, false, false},
        WholePartsCase{"Configs", {"desiredState.configs"}, false, true, false},
        WholePartsCase{"Both", {"desiredState.configs", "desiredState.workloads"}, true, true,
                       false},
        WholePartsCase{"Repeated", {"desiredState.workloads", "desiredState.workloads"}, true,
                       false, false},
        WholePartsCase{"DesiredState", {"desiredState"}, true, true, true},
        WholePartsCase{"WithAPathBelow",
                       {"desiredState.workloads", "desiredState.workloads.nginx"},
                       true,
                       false,
                       false}),
    [](const auto& info) { return info.param.name; });

// Changing only the restart policy still deletes and re-adds nginx, but the two instance names are
// equal, so the name does not depend on the restart policy.
TEST_F(ServerStateTest, OnlyAChangedRestartPolicyKeepsTheInstanceName) {
  auto state = state_from(kTwoWorkloads);
  state.desired_state.workloads.at("nginx").restart_policy = common::RestartPolicy::Always;
  const auto result = changes(server_state_.update(state, {}));
  ASSERT_EQ(result.added.size(), 1u);
  ASSERT_EQ(result.deleted.size(), 1u);
  EXPECT_EQ(result.added[0].instance_name, result.deleted[0].instance_name);
}

// One rejected manifest together with the exact error text update must return for it.
struct FailureCase {
  std::string name;
  std::string manifest;
  std::string error;
};

class ServerStateRejects : public ServerStateTest,
                           public testing::WithParamInterface<FailureCase> {};

TEST_P(ServerStateRejects, AndChangesNothing) {
  const auto before = server_state_.state();
  const auto rendered_before = server_state_.rendered_workloads();
  // Trying twice shows that a rejection leaves nothing behind that would change the next attempt's
  // outcome.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto outcome = server_state_.update(state_from(GetParam().manifest), {});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(), GetParam().error);
  }
  // Both the stored state and the rendered workloads must equal the copies taken before the
  // attempts.
  EXPECT_EQ(server_state_.state(), before);
  EXPECT_EQ(server_state_.rendered_workloads(), rendered_before);
}

// Covers a workload depending on itself, a config alias that points to a missing key, and an agent
// name containing a space.
INSTANTIATE_TEST_SUITE_P(
    Updates, ServerStateRejects,
    testing::Values(
        FailureCase{"SelfDependency", R"(apiVersion: v0.1
workloads:
  a:
    agent: agent_A
    runtime: podman
    runtimeConfig: ""
    dependencies:
      a: ADD_COND_RUNNING
)",
                    "workload dependency 'a' is part of a cycle."},
        FailureCase{"MissingConfigKey", R"(apiVersion: v0.1
workloads:
  a:
    agent: agent_A
    runtime: podman
    runtimeConfig: "{{c}}"
    configs:
      c: nope
)",
                    "Resulting State is invalid, reason: 'Workload references config key 'nope' "
                    "that does not exist'"},
        FailureCase{"BadAgentName", R"(apiVersion: v0.1
workloads:
  a:
    agent: "agent A"
    runtime: podman
    runtimeConfig: ""
)",
                    "Resulting State is invalid, reason: 'Unsupported krondel name. Received "
                    "'agent A', expected to have characters in ^[a-zA-Z0-9_-]+$'"}),
    [](const auto& info) { return info.param.name; });

// An empty mask answers the whole desired state, here both baseline workloads.
TEST_F(ServerStateTest, AQueryWithoutMaskAnswersEverythingUnrendered) {
  const auto answer = server_state_.get_complete_state_by_field_mask({}, {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->desired_state().workloads().workloads().size(), 2u);
}

// The mask names only nginx's agent and runtime, yet the answer also carries apiVersion v0.1 and
// no other workload.
TEST_F(ServerStateTest, AMaskedQueryAddsTheApiVersionOnlyForTheDesiredState) {
  auto answer = server_state_.get_complete_state_by_field_mask(
      {{"desiredState.workloads.nginx.agent", "desiredState.workloads.nginx.runtime"}}, {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->desired_state().api_version(), "v0.1");
  const auto& nginx = answer->desired_state().workloads().workloads().at("nginx");
  EXPECT_EQ(nginx.agent(), "agent_A");
  EXPECT_EQ(nginx.runtime(), "podman");
  EXPECT_EQ(answer->desired_state().workloads().workloads().size(), 1u);

  // A mask outside the desired state leaves desired_state unset, so the API version is added only
  // when the mask reaches into the desired state.
  answer = server_state_.get_complete_state_by_field_mask({{"workloadStates"}}, {});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->has_desired_state());

  // Unlike update, a query naming a missing workload is not an error: the answer has the API
  // version and no workloads.
  answer = server_state_.get_complete_state_by_field_mask({{"desiredState.workloads.absent"}}, {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->desired_state().api_version(), "v0.1");
  EXPECT_TRUE(answer->desired_state().workloads().workloads().empty());
}

}  // namespace
}  // namespace krondo::server
