// The server core driven through its two channels, like the middleware would: messages go in,
// and the messages that come out are checked in order.

#include "server/src/krondo_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/src/logging/log.h"
#include "server/src/testing/complete_state_from.h"

namespace krondo::server {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Both workloads are on agent_A, so agent_A's hello receives both and any other agent receives
// none.
constexpr const char* kTwoWorkloadsOnA = R"(apiVersion: v0.1
workloads:
  nginx:
    agent: agent_A
    runtime: podman
    runtimeConfig: "image: nginx"
  db:
    agent: agent_A
    runtime: podman
    runtimeConfig: "image: postgres"
)";

using fixtures::state_from;

// Drives KrondoServer::start on its own thread through a pair of channels. start must be called
// before send or receive, because the channels and the server are created there.
class KrondoServerTest : public testing::Test {
 protected:
  void SetUp() override { log::init(log::LogFilter::parse("off"), log::ColorMode::Never); }

  // If a server was started and its future not yet consumed, TearDown sends Stop and waits for
  // start to return. It then requires that no message is left unread, so each test must receive
  // every message the server sends.
  void TearDown() override {
    // After result_.get() the future is no longer valid, so a server that already returned is not
    // sent a Stop.
    if (result_.valid()) {
      ASSERT_TRUE(to_server_->send(common::Stop{}));
      // If the server does not stop in time the test fails; the future returned by std::async
      // would still block in its destructor until the thread ends.
      ASSERT_EQ(result_.wait_for(10s), std::future_status::ready);
    }
    EXPECT_FALSE(from_server_->try_receive()) << "a message was sent that no test looked at";
    log::init(log::LogFilter::default_filter(), log::ColorMode::Never);
  }

  void start(std::optional<common::CompleteState> startup_state) {
    auto [to_sender, to_receiver] = common::make_channel<common::ToServer>(20);
    auto [from_sender, from_receiver] = common::make_channel<common::FromServer>(20);
    // Held in optionals because they come into being only in start, not when the fixture is
    // constructed.
    to_server_.emplace(std::move(to_sender));
    from_server_.emplace(std::move(from_receiver));
    server_ = std::make_unique<KrondoServer>(std::move(to_receiver), std::move(from_sender));
    // The startup state is moved into the mutable lambda so it can be moved again into start;
    // `this` stays valid because TearDown waits for the future.
    result_ = std::async(std::launch::async, [this, state = std::move(startup_state)]() mutable {
      return server_->start(std::move(state));
    });
  }

  // ASSERT in a void helper returns only from the helper, not from the test that called it.
  void send(common::ToServer message) { ASSERT_TRUE(to_server_->send(std::move(message))); }

  // Runs the blocking receive on another thread so that a server that never sends is detected
  // after 10 seconds instead of hanging the test.
  common::FromServer receive() {
    auto next = std::async(std::launch::async, [this] { return from_server_->receive(); });
    if (next.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the server core sent nothing";
      // Aborts because the thread still blocked in receive can never be joined, and destroying its
      // future would block forever.
      std::abort();
    }
    auto message = next.get();
    EXPECT_TRUE(message.has_value());
    return std::move(*message);
  }

  // Receives the next message and expects it to hold type T; the failure text prints the actual
  // message, and std::get throws if the type does not match.
  template <typename T>
  T receive_as() {
    common::FromServer message = receive();
    EXPECT_TRUE(std::holds_alternative<T>(message)) << fmt::format("{}", message);
    return std::get<T>(std::move(message));
  }

  // Keeps only workload names so matchers can ignore agent and hash.
  static std::vector<std::string> names(const std::vector<common::WorkloadSpec>& workloads) {
    std::vector<std::string> result;
    for (const auto& w : workloads) result.push_back(w.instance_name.workload_name);
    return result;
  }

  std::optional<common::Sender<common::ToServer>> to_server_;
  std::optional<common::Receiver<common::FromServer>> from_server_;
  std::unique_ptr<KrondoServer> server_;
  // The value start returns; valid only between start and the point where it is read.
  std::future<std::expected<void, std::string>> result_;
};

// With no startup manifest the server sends nothing until a hello, which is answered with an empty
// workload list.
TEST_F(KrondoServerTest, WithoutManifestAnAgentGetsAnEmptyHello) {
  start(std::nullopt);
  send(common::AgentHello{"agent_A"});
  const auto hello = receive_as<common::ServerHello>();
  EXPECT_EQ(hello.agent_name, "agent_A");
  EXPECT_THAT(hello.added_workloads, IsEmpty());
}

// A startup manifest makes the server send its workloads before any agent has connected.
TEST_F(KrondoServerTest, TheManifestsWorkloadsAreSentAndGivenToTheAgentOnHello) {
  start(state_from(kTwoWorkloadsOnA));
  const auto update = receive_as<common::UpdateWorkload>();
  EXPECT_THAT(names(update.added_workloads), UnorderedElementsAre("nginx", "db"));
  EXPECT_THAT(update.deleted_workloads, IsEmpty());

  send(common::AgentHello{"agent_B"});
  // agent_B sees the initial states of agent_A's workloads, and gets no workloads itself.
  const auto states = receive_as<common::UpdateWorkloadState>();
  EXPECT_EQ(states.workload_states.size(), 2u);
  EXPECT_THAT(receive_as<common::ServerHello>().added_workloads, IsEmpty());

  // agent_A's hello carries both workloads from the manifest.
  send(common::AgentHello{"agent_A"});
  EXPECT_THAT(names(receive_as<common::ServerHello>().added_workloads),
              UnorderedElementsAre("nginx", "db"));
}

// A wrong API version in the startup manifest makes start return an error without any Stop, and no
// message is sent.
TEST_F(KrondoServerTest, AStartupManifestWithAWrongApiVersionIsRejected) {
  auto state = state_from(kTwoWorkloadsOnA);
  state.desired_state.api_version = "v0.2";
  start(std::move(state));
  ASSERT_EQ(result_.wait_for(10s), std::future_status::ready);
  const auto result = result_.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Unsupported API version. Received 'v0.2', expected 'v0.1'");
}

// An accepted update first sends the workloads and then the response. Each added name is the
// workload, a 64-digit hex value and the agent, joined by dots.
TEST_F(KrondoServerTest, AnAcceptedUpdateSendsTheWorkloadsThenTheResponse) {
  start(std::nullopt);
  send(common::Request{"cli@1", common::UpdateStateRequest{state_from(kTwoWorkloadsOnA), {}}});
  const auto update = receive_as<common::UpdateWorkload>();
  EXPECT_THAT(names(update.added_workloads), UnorderedElementsAre("nginx", "db"));
  const auto response = receive_as<krondix_base::Response>();
  EXPECT_EQ(response.request_id(), "cli@1");
  ASSERT_TRUE(response.has_update_state_success());
  EXPECT_EQ(response.update_state_success().added_workloads_size(), 2);
  EXPECT_THAT(response.update_state_success().added_workloads(0),
              testing::MatchesRegex("(nginx|db)\\.[0-9a-f]{64}\\.agent_A"));

  // The same state again changes nothing.
  send(common::Request{"cli@2", common::UpdateStateRequest{state_from(kTwoWorkloadsOnA), {}}});
  // The repeated state yields only a response with empty lists; TearDown would catch an extra
  // UpdateWorkload.
  const auto unchanged = receive_as<krondix_base::Response>();
  EXPECT_EQ(unchanged.request_id(), "cli@2");
  EXPECT_EQ(unchanged.update_state_success().added_workloads_size(), 0);
  EXPECT_EQ(unchanged.update_state_success().deleted_workloads_size(), 0);
}

struct RejectionCase {
  std::string name;
  std::string manifest;
  std::string api_version;  // replaces the manifest's when not empty
  std::string error;
};

class KrondoServerRejects : public KrondoServerTest,
                            public testing::WithParamInterface<RejectionCase> {};

// A rejected request is answered by a single error Response; TearDown's unread check shows that no
// other message was sent.
TEST_P(KrondoServerRejects, WithAnErrorResponseAndNoOtherMessage) {
  start(std::nullopt);
  auto state = state_from(GetParam().manifest);
  if (!GetParam().api_version.empty()) state.desired_state.api_version = GetParam().api_version;
  send(common::Request{"cli@9", common::UpdateStateRequest{std::move(state), {}}});
  const auto response = receive_as<krondix_base::Response>();
  EXPECT_EQ(response.request_id(), "cli@9");
  EXPECT_EQ(response.error().message(), GetParam().error);
}

// Cycle and missing-config errors arrive wrapped in "Update rejected: '...'", while the
// API-version and config-key errors arrive without that wrapper.
INSTANTIATE_TEST_SUITE_P(
    Updates, KrondoServerRejects,
    testing::Values(
        RejectionCase{"EmptyApiVersion", kTwoWorkloadsOnA, "-",
                      "Unsupported API version. Received '-', expected 'v0.1'"},
        RejectionCase{"BadConfigKey", "apiVersion: v0.1\nconfigs:\n  'a.b': x\n", "",
                      "Unsupported config item key. Received 'a.b', expected to have characters "
                      "in ^[a-zA-Z0-9_-]*$"},
        RejectionCase{"Cycle",
                      R"(apiVersion: v0.1
workloads:
  a:
    agent: agent_A
    runtime: podman
    runtimeConfig: ""
    dependencies:
      a: ADD_COND_RUNNING
)",
                      "", "Update rejected: 'workload dependency 'a' is part of a cycle.'"},
        RejectionCase{"MissingConfig",
                      R"(apiVersion: v0.1
workloads:
  a:
    agent: agent_A
    runtime: podman
    runtimeConfig: "{{x}}"
    configs:
      x: absent
)",
                      "",
                      "Update rejected: 'Resulting State is invalid, reason: 'Workload references "
                      "config key 'absent' that does not exist''"}),
    [](const auto& info) { return info.param.name; });

// agent_A never sends a hello, so its workloads have not been started when nginx is deleted.
TEST_F(KrondoServerTest, DeletingAWorkloadNoAgentStartedReportsItRemovedAtOnce) {
  start(state_from(kTwoWorkloadsOnA));
  // Consumes the startup UpdateWorkload so that later receives see only the requests' messages.
  receive_as<common::UpdateWorkload>();
  // agent_A never connected: nginx is still Pending(Initial).
  send(common::Request{"cli@1", common::UpdateStateRequest{state_from(kTwoWorkloadsOnA),
                                                           {"desiredState.workloads.nginx"}}});
  // Same state for the masked path: nothing changes.
  EXPECT_EQ(receive_as<krondix_base::Response>().update_state_success().added_workloads_size(), 0);

  // Removing nginx produces three messages in this order: a removed state for nginx, an
  // UpdateWorkload with both lists empty, and the response that names the deleted instance.
  auto without_nginx = state_from(kTwoWorkloadsOnA);
  without_nginx.desired_state.workloads.erase("nginx");
  send(common::Request{"cli@2", common::UpdateStateRequest{std::move(without_nginx),
                                                           {"desiredState.workloads.nginx"}}});
  const auto removed = receive_as<common::UpdateWorkloadState>();
  ASSERT_EQ(removed.workload_states.size(), 1u);
  EXPECT_EQ(removed.workload_states[0].instance_name.workload_name, "nginx");
  EXPECT_TRUE(removed.workload_states[0].execution_state.is_removed());
  const auto update = receive_as<common::UpdateWorkload>();
  EXPECT_THAT(update.added_workloads, IsEmpty());
  EXPECT_THAT(update.deleted_workloads, IsEmpty());
  const auto response = receive_as<krondix_base::Response>();
  ASSERT_EQ(response.update_state_success().deleted_workloads_size(), 1);
  EXPECT_THAT(response.update_state_success().deleted_workloads(0), testing::StartsWith("nginx."));
}

// Once agent_A has connected, the deletion of both workloads goes out in UpdateWorkload before the
// response.
TEST_F(KrondoServerTest, DeletingAWorkloadOfAConnectedAgentGoesToTheAgent) {
  start(state_from(kTwoWorkloadsOnA));
  receive_as<common::UpdateWorkload>();
  send(common::AgentHello{"agent_A"});
  receive_as<common::ServerHello>();
  send(common::Request{"cli@1", common::UpdateStateRequest{state_from("apiVersion: v0.1\n"), {}}});
  const auto update = receive_as<common::UpdateWorkload>();
  EXPECT_EQ(update.deleted_workloads.size(), 2u);
  EXPECT_EQ(receive_as<krondix_base::Response>().update_state_success().deleted_workloads_size(),
            2);
}

// When an agent goes away, each of its workloads is reported as agent_disconnected in a single
// UpdateWorkloadState.
TEST_F(KrondoServerTest, AGoneAgentsWorkloadsAreReportedDisconnected) {
  start(state_from(kTwoWorkloadsOnA));
  receive_as<common::UpdateWorkload>();
  send(common::AgentHello{"agent_A"});
  receive_as<common::ServerHello>();
  send(common::AgentGone{"agent_A"});
  const auto states = receive_as<common::UpdateWorkloadState>();
  ASSERT_EQ(states.workload_states.size(), 2u);
  for (const auto& state : states.workload_states) {
    EXPECT_EQ(state.execution_state, common::ExecutionState::agent_disconnected());
  }
  // An agent without workloads: an empty list is still sent.
  send(common::AgentGone{"agent_Z"});
  // Even an unknown agent produces a message, which the test must receive for TearDown's unread
  // check.
  EXPECT_THAT(receive_as<common::UpdateWorkloadState>().workload_states, IsEmpty());
}

// A state reported for a workload is sent back out unchanged and stored, so a later hello from
// another agent includes it before the ServerHello.
TEST_F(KrondoServerTest, ReportedStatesAreStoredAndPassedOn) {
  start(state_from(kTwoWorkloadsOnA));
  const auto update = receive_as<common::UpdateWorkload>();
  // Builds a running state from a proto ExecutionState set to RUNNING_OK, for the first workload
  // the server sent.
  common::WorkloadState running{update.added_workloads[0].instance_name,
                                common::ExecutionState::from_proto([] {
                                  krondix_base::ExecutionState s;
                                  s.set_running(krondix_base::RUNNING_OK);
                                  return s;
                                }())};
  send(common::UpdateWorkloadState{{running}});
  EXPECT_THAT(receive_as<common::UpdateWorkloadState>().workload_states, ElementsAre(running));
  // A new agent learns the stored state.
  send(common::AgentHello{"agent_B"});
  EXPECT_THAT(receive_as<common::UpdateWorkloadState>().workload_states,
              testing::Contains(running));
  receive_as<common::ServerHello>();
}

// Queries go through the same channel: no mask gives the whole state, while masks limit the answer
// to the named parts.
TEST_F(KrondoServerTest, QueriesAnswerTheWholeStateOrTheMaskedParts) {
  start(state_from(kTwoWorkloadsOnA));
  receive_as<common::UpdateWorkload>();
  send(common::Request{"cli@1", common::CompleteStateRequest{{}}});
  const auto whole = receive_as<krondix_base::Response>().complete_state();
  EXPECT_EQ(whole.desired_state().workloads().workloads().size(), 2u);
  EXPECT_EQ(whole.desired_state().api_version(), "v0.1");

  send(common::Request{"cli@2", common::CompleteStateRequest{{"desiredState.workloads.nginx"}}});
  const auto masked = receive_as<krondix_base::Response>().complete_state();
  EXPECT_EQ(masked.desired_state().api_version(), "v0.1");
  ASSERT_EQ(masked.desired_state().workloads().workloads().size(), 1u);
  EXPECT_TRUE(masked.desired_state().workloads().workloads().contains("nginx"));
  // A desired-state mask leaves out workload states and agents even though both exist.
  EXPECT_FALSE(masked.has_workload_states());
  EXPECT_FALSE(masked.has_agents());

  // A mask of only workloadStates answers without any desired state.
  send(common::Request{"cli@3", common::CompleteStateRequest{{"workloadStates"}}});
  const auto states_only = receive_as<krondix_base::Response>().complete_state();
  EXPECT_FALSE(states_only.has_desired_state());
  EXPECT_TRUE(states_only.has_workload_states());
}

// A Goodbye is not handled by the core: a warning is logged, and the later hello is still
// answered, which shows the server kept running.
TEST_F(KrondoServerTest, AGoodbyeIsDroppedWithAWarning) {
  // Raises the filter from SetUp's "off" so the warning is written; TearDown restores the default
  // filter.
  log::init(log::LogFilter::parse("warn"), log::ColorMode::Never);
  testing::internal::CaptureStderr();
  start(std::nullopt);
  send(common::Goodbye{});
  send(common::AgentHello{"agent_A"});
  // The test relies on the server handling messages in the order they were sent, so once the
  // ServerHello arrives the warning for the Goodbye has already been written.
  receive_as<common::ServerHello>();
  // Only the fixed start of the record is matched, because the text after the opening quote holds
  // the message itself.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("WARN  krondod::krondo_server] Received an unknown message from "
                                 "communications krondod: '"));
}

}  // namespace
}  // namespace krondo::server
