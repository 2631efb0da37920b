/*
 * Runs the forwarder against fake connections and checks what each one receives and what it logs.
 * Each fake connection is a channel of 20 items whose sender is registered in the map and whose
 * receiver the fixture keeps. forward fills a from-server channel, closes it and runs the
 * forwarder to its end on the test thread, capturing stderr for the log. Afterwards received
 * drains a connection's channel and decodes every item back into a grpc_api::FromServer, so tests
 * compare decoded content rather than bytes.
 */
#include "grpc/src/from_server_proxy.h"

#include <gmock/gmock.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/src/logging/log.h"
#include "grpc_api.pb.h"

namespace krondo::grpc_middleware {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The instance name places the workload on the given agent, which is what the forwarder groups
// workloads by.
common::WorkloadSpec workload(const std::string& name, const std::string& agent) {
  common::WorkloadSpec spec;
  spec.instance_name = common::WorkloadInstanceName::create(agent, name, "id-" + name);
  spec.runtime = "podman";
  spec.runtime_config = "image: " + name;
  return spec;
}

common::DeletedWorkload deleted(const std::string& name, const std::string& agent) {
  return common::DeletedWorkload{common::WorkloadInstanceName::create(agent, name, "old"), {}};
}

// The agent in the instance name is what the forwarder compares with each connection's name when
// choosing states.
common::WorkloadState state(const std::string& name, const std::string& agent) {
  return common::WorkloadState{common::WorkloadInstanceName::create(agent, name, "id"),
                               common::ExecutionState::initial()};
}

// Registers fake connections, runs the forwarder over the given messages and collects what
// every connection received, decoded.
class FromServerProxyTest : public testing::Test {
 protected:
  // Info level lets warnings and the info line about a missing agent reach the captured log; tests
  // needing trace or debug raise the level themselves.
  void SetUp() override { log::init(log::LogFilter::parse("info"), log::ColorMode::Never); }
  // Restores the default filter so a raised level does not carry over into other tests.
  void TearDown() override { log::init(log::LogFilter::default_filter(), log::ColorMode::Never); }

  void connect(const std::string& name, std::function<void()> end_connection = {}) {
    // The same capacity as kOutboundCapacity, so the stall test fills it after 20 messages.
    auto [sender, receiver] = common::make_channel<OutboundItem>(20);
    // The optional callback is what ending this connection runs; the stall test counts its calls.
    agent_senders_.insert(name, std::move(sender), std::move(end_connection));
    outbound_.emplace(name, std::move(receiver));
  }

  // Runs the forwarder until the end of the given messages; returns what it logged.
  std::string forward(std::vector<common::FromServer> messages,
                      std::chrono::milliseconds stall_timeout = kConnectionStallTimeout) {
    // One slot more than the messages, so every send succeeds while nothing reads yet.
    auto [sender, receiver] = common::make_channel<common::FromServer>(messages.size() + 1);
    for (auto& message : messages) EXPECT_TRUE(sender.send(std::move(message)));
    { auto last = std::move(sender); }
    testing::internal::CaptureStderr();
    forward_from_krondo_to_proto(agent_senders_, receiver, stall_timeout);
    return testing::internal::GetCapturedStderr();
  }

  std::vector<grpc_api::FromServer> received(const std::string& name) {
    std::vector<grpc_api::FromServer> messages;
    // try_receive never waits, so draining stops at the first empty slot.
    while (auto item = outbound_.at(name).try_receive()) {
      auto* buffer = std::get_if<::grpc::ByteBuffer>(&*item);
      EXPECT_NE(buffer, nullptr) << "the forwarder never ends a call";
      grpc_api::FromServer message;
      // Each item must decode as a FromServer; a buffer that does not parse fails the test.
      EXPECT_TRUE(
          ::grpc::SerializationTraits<grpc_api::FromServer>::Deserialize(buffer, &message).ok());
      messages.push_back(std::move(message));
    }
    return messages;
  }

  static std::vector<std::string> workload_names(
      const google::protobuf::RepeatedPtrField<grpc_api::AddedWorkload>& workloads) {
    std::vector<std::string> names;
    for (const auto& w : workloads) names.push_back(w.instance_name().workload_name());
    return names;
  }

  static std::vector<std::string> state_names(const grpc_api::FromServer& message) {
    std::vector<std::string> names;
    for (const auto& s : message.update_workload_state().workload_states()) {
      names.push_back(s.instance_name().workload_name() + "@" + s.instance_name().agent_name());
    }
    return names;
  }

  AgentSendersMap agent_senders_;
  std::map<std::string, common::Receiver<OutboundItem>> outbound_;
};

// The hello goes only to the named agent, with its workloads in their given order.
TEST_F(FromServerProxyTest, ServerHelloReachesTheNamedAgent) {
  connect("agent_A");
  forward(
      {common::ServerHello{"agent_A", {workload("nginx", "agent_A"), workload("db", "agent_A")}}});
  const auto messages = received("agent_A");
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(messages[0].has_server_hello());
  EXPECT_THAT(workload_names(messages[0].server_hello().added_workloads()),
              ElementsAre("nginx", "db"));
}

// Both an unknown name and a hello without a name are logged and dropped; the registered agent
// gets nothing.
TEST_F(FromServerProxyTest, ServerHelloForAnUnknownNameIsDropped) {
  connect("agent_A");
  const std::string log = forward({common::ServerHello{"agent_B", {}}, common::ServerHello{}});
  EXPECT_THAT(log,
              HasSubstr("WARN  grpc::from_server_proxy] Unknown krondel with name: 'agent_B'"));
  EXPECT_THAT(log, HasSubstr("Unknown krondel with name: ''"));
  EXPECT_TRUE(received("agent_A").empty());
}

// agent_A gets nginx and db added and old deleted; agent_B's share is dropped with an info line
// because agent_B is not connected.
TEST_F(FromServerProxyTest, UpdateWorkloadIsSplitPerConnectedAgent) {
  connect("agent_A");
  const std::string log = forward({common::UpdateWorkload{
      {workload("nginx", "agent_A"), workload("api", "agent_B"), workload("db", "agent_A")},
      {deleted("old", "agent_A"), deleted("gone", "agent_B")}}});
  const auto messages = received("agent_A");
  ASSERT_EQ(messages.size(), 1u);
  const auto& update = messages[0].update_workload();
  EXPECT_THAT(workload_names(update.added_workloads()), ElementsAre("nginx", "db"));
  ASSERT_EQ(update.deleted_workloads_size(), 1);
  EXPECT_EQ(update.deleted_workloads(0).instance_name().workload_name(), "old");
  EXPECT_THAT(log, HasSubstr("INFO  grpc::from_server_proxy] Agent agent_B not found, workloads "
                             "not sent. Waiting for krondel to connect."));
}

// Each agent gets only the others' states: agent_A gets api, agent_B gets nginx and db, and the
// client, owning none, gets all three in order.
TEST_F(FromServerProxyTest, WorkloadStatesGoToEveryOtherConnection) {
  connect("agent_A");
  connect("agent_B");
  connect("cli-conn-1");
  forward({common::UpdateWorkloadState{
      {state("nginx", "agent_A"), state("api", "agent_B"), state("db", "agent_A")}}});
  const auto to_a = received("agent_A");
  ASSERT_EQ(to_a.size(), 1u);
  EXPECT_THAT(state_names(to_a[0]), ElementsAre("api@agent_B"));
  const auto to_b = received("agent_B");
  ASSERT_EQ(to_b.size(), 1u);
  EXPECT_THAT(state_names(to_b[0]), ElementsAre("nginx@agent_A", "db@agent_A"));
  const auto to_client = received("cli-conn-1");
  ASSERT_EQ(to_client.size(), 1u);
  EXPECT_THAT(state_names(to_client[0]), ElementsAre("nginx@agent_A", "api@agent_B", "db@agent_A"));
}

TEST_F(FromServerProxyTest, AnAgentNeverGetsItsOwnStates) {
  connect("agent_A");
  connect("cli-conn-1");
  // The skip message is logged at trace level only.
  log::init(log::LogFilter::parse("trace"), log::ColorMode::Never);
  const std::string log = forward({common::UpdateWorkloadState{{state("nginx", "agent_A")}}});
  EXPECT_TRUE(received("agent_A").empty());
  EXPECT_EQ(received("cli-conn-1").size(), 1u);
  EXPECT_THAT(log, HasSubstr("Skipping sending workload states to krondel 'agent_A'. Nothing to "
                             "send."));
}

// cli-conn-2@17 reaches cli-conn-2 as id 17; the unprefixed id 17 yields an empty name and is
// dropped with a warning.
TEST_F(FromServerProxyTest, ResponsesAreRoutedByTheirPrefix) {
  connect("cli-conn-1");
  connect("cli-conn-2");
  krondix_base::Response first;
  first.set_request_id("cli-conn-2@17");
  first.mutable_update_state_success();
  krondix_base::Response unknown;
  unknown.set_request_id("17");
  unknown.mutable_error()->set_message("x");
  const std::string log = forward({first, unknown});
  EXPECT_TRUE(received("cli-conn-1").empty());
  const auto messages = received("cli-conn-2");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].response().request_id(), "17");
  EXPECT_TRUE(messages[0].response().has_update_state_success());
  EXPECT_THAT(log, HasSubstr("Unknown krondel with name: ''"));
}

// Stop comes first, so the hello behind it is never read and agent_A gets nothing.
TEST_F(FromServerProxyTest, StopEndsTheLoopAndLaterMessagesStayUnread) {
  connect("agent_A");
  // The Stop message is logged at debug level only.
  log::init(log::LogFilter::parse("debug"), log::ColorMode::Never);
  const std::string log =
      forward({common::Stop{}, common::ServerHello{"agent_A", {workload("nginx", "agent_A")}}});
  EXPECT_THAT(log, HasSubstr("DEBUG grpc::from_server_proxy] Received Stop from krondod."));
  EXPECT_TRUE(received("agent_A").empty());
}

TEST_F(FromServerProxyTest, AFailedSendIsLoggedAndTheLoopGoesOn) {
  connect("agent_A");
  connect("agent_B");
  outbound_.erase("agent_A");  // its response stream is gone
  // agent_A's send fails and is logged, yet the loop still delivers agent_B's hello.
  const std::string log =
      forward({common::ServerHello{"agent_A", {}}, common::ServerHello{"agent_B", {}}});
  EXPECT_THAT(log, HasSubstr("WARN  grpc::from_server_proxy] Could not send added workloads to "
                             "started krondel 'agent_A'"));
  EXPECT_EQ(received("agent_B").size(), 1u);
}

TEST_F(FromServerProxyTest, AConnectionThatTakesNothingIsEndedAndTheOthersCarryOn) {
  int ended = 0;
  connect("agent_A", [&] { ++ended; });
  connect("agent_B");
  // agent_A's stream reads nothing: 20 messages fill its queue, the 21st cannot be placed.
  std::vector<common::FromServer> messages(21, common::ServerHello{"agent_A", {}});
  messages.push_back(common::ServerHello{"agent_B", {}});
  // With a 50 ms time-out the 21st hello waits, finds the channel still full and ends agent_A: its
  // callback runs once, both warnings are logged, the first 20 hellos stay queued, and agent_B is
  // still served afterwards.
  const std::string log = forward(std::move(messages), std::chrono::milliseconds(50));
  EXPECT_EQ(ended, 1);
  EXPECT_THAT(log, HasSubstr("WARN  grpc::from_server_proxy] Ending the connection 'agent_A': it "
                             "has taken no message for 50 ms."));
  EXPECT_THAT(log, HasSubstr("Could not send added workloads to started krondel 'agent_A'"));
  EXPECT_EQ(received("agent_A").size(), 20u);
  EXPECT_EQ(received("agent_B").size(), 1u);
}

}  // namespace
}  // namespace krondo::grpc_middleware
