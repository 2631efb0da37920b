// The middleware over real gRPC streams on loopback, with the test acting as the server core.

#include "grpc/src/server.h"

#include <gmock/gmock.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/src/logging/log.h"
#include "grpc/src/connection_reactor.h"
#include "grpc/src/testing/peer_messages.h"
#include "grpc/src/testing/running_middleware.h"
#include "grpc_api.grpc.pb.h"

namespace krondo::grpc_middleware {
namespace {

using namespace std::chrono_literals;
using Stream = ::grpc::ClientReaderWriter<grpc_api::ToServer, grpc_api::FromServer>;

using krondo::testing::agent_hello;
using krondo::testing::commander_hello;
using krondo::testing::load_status_of_size;

// A call with its context; the context must outlive the stream.
struct Call {
  // Created eagerly so a stream can bind to it at once; held by pointer so its address stays the
  // same when the Call is moved out of connect_agent.
  std::unique_ptr<::grpc::ClientContext> context = std::make_unique<::grpc::ClientContext>();
  std::unique_ptr<Stream> stream;
};

class MiddlewareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logging is off to keep test output quiet; TearDown restores the default filter.
    log::init(log::LogFilter::parse("off"), log::ColorMode::Never);
    // Starts the middleware without TLS, and the test reads its port back.
    middleware_.emplace(std::nullopt);
    channel_ = ::grpc::CreateChannel("127.0.0.1:" + std::to_string(middleware_->port()),
                                     ::grpc::InsecureChannelCredentials());
  }

  void TearDown() override {
    // The middleware is stopped before logging is reset, so its last records still pass through
    // the "off" filter.
    middleware_.reset();
    log::init(log::LogFilter::default_filter(), log::ColorMode::Never);
  }

  Call connect_agent() {
    Call call;
    // The stub is dropped at once; the stream relies on channel_, which the fixture keeps alive.
    call.stream = grpc_api::AgentConnection::NewStub(channel_)->ConnectAgent(call.context.get());
    return call;
  }

  Call connect_cli() {
    Call call;
    call.stream = grpc_api::CliConnection::NewStub(channel_)->ConnectCli(call.context.get());
    return call;
  }

  // The next message for the server core, waiting at most a few seconds.
  common::ToServer next_to_server() {
    auto received = middleware_->next_to_server();
    // Without a message the test cannot go on, so it aborts instead of returning a made-up value.
    if (!received) {
      ADD_FAILURE() << "the channel to the server core ended";
      std::abort();
    }
    return std::move(*received);
  }

  void send_from_server(common::FromServer message) {
    // An ASSERT inside a void helper ends only this helper, not the calling test.
    ASSERT_TRUE(middleware_->send_from_server(std::move(message)));
  }

  std::optional<testing::RunningMiddleware> middleware_;
  std::shared_ptr<::grpc::Channel> channel_;
};

TEST_F(MiddlewareTest, AgentHelloIsAnnouncedAndTheServerHelloDelivered) {
  Call agent = connect_agent();
  // The first message must be the hello, which the core receives as AgentHello.
  ASSERT_TRUE(agent.stream->Write(agent_hello("agent_A")));
  EXPECT_EQ(std::get<common::AgentHello>(next_to_server()).agent_name, "agent_A");

  common::WorkloadSpec workload;
  workload.instance_name = common::WorkloadInstanceName::create("agent_A", "nginx", "id");
  workload.runtime = "podman";
  // A ServerHello addressed to agent_A reaches that agent's stream through the shared sender map.
  send_from_server(common::ServerHello{"agent_A", {workload}});
  grpc_api::FromServer received;
  ASSERT_TRUE(agent.stream->Read(&received));
  ASSERT_EQ(received.server_hello().added_workloads_size(), 1);
  EXPECT_EQ(received.server_hello().added_workloads(0).instance_name().workload_name(), "nginx");

  // The agent leaves: the server core hears of it.
  ASSERT_TRUE(agent.stream->WritesDone());
  EXPECT_EQ(std::get<common::AgentGone>(next_to_server()).agent_name, "agent_A");
  EXPECT_TRUE(agent.stream->Finish().ok());
}

TEST_F(MiddlewareTest, ReportsAndRequestsReachTheServerCoreInOrder) {
  Call agent = connect_agent();
  ASSERT_TRUE(agent.stream->Write(agent_hello("agent_A")));
  // Consumes the AgentHello, so the next messages read are the ones under test.
  next_to_server();
  grpc_api::ToServer load;
  load.mutable_agent_load_status()->set_agent_name("agent_A");
  load.mutable_agent_load_status()->mutable_cpu_usage()->set_cpu_usage(42);
  ASSERT_TRUE(agent.stream->Write(load));
  grpc_api::ToServer goodbye;
  goodbye.mutable_goodbye();
  // A goodbye written right after the report: both arrive, and in that order.
  ASSERT_TRUE(agent.stream->Write(goodbye));
  EXPECT_EQ(std::get<common::AgentLoadStatus>(next_to_server()).cpu_usage.cpu_usage, 42u);
  EXPECT_EQ(std::get<common::AgentGone>(next_to_server()).agent_name, "agent_A");
}

TEST_F(MiddlewareTest, ResponsesGoBackToTheRightClientWithItsOwnId) {
  Call first = connect_cli();
  Call second = connect_cli();
  ASSERT_TRUE(first.stream->Write(commander_hello()));
  ASSERT_TRUE(second.stream->Write(commander_hello()));
  // Both clients use the same request id "7", so only the middleware's prefix can tell them apart.
  for (Call* call : {&first, &second}) {
    grpc_api::ToServer request;
    request.mutable_request()->set_request_id("7");
    request.mutable_request()->mutable_complete_state_request();
    ASSERT_TRUE(call->stream->Write(request));
  }
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    ids.push_back(std::get<common::Request>(next_to_server()).request_id);
  }
  ASSERT_NE(ids[0], ids[1]);
  // Each id gets its connection's prefix, as in "cli-conn-<36-character id>@7", so equal client
  // ids become distinct.
  for (const auto& id : ids) EXPECT_THAT(id, ::testing::MatchesRegex("cli-conn-[0-9a-f-]{36}@7"));

  // Answer only the second request; it reaches exactly the client that sent it.
  krondix_base::Response response;
  // Only ids[1] is answered, so exactly one client should see a response.
  response.set_request_id(ids[1]);
  response.mutable_error()->set_message("only for you");
  send_from_server(response);
  // Which client sent ids[1] is unknown here: both read, and exactly one gets the response.
  std::promise<std::string> got;
  // Whichever reader gets a message fulfils the promise; a second set_value would throw
  // std::future_error, so the test relies on only one client being answered.
  auto reader = [&](Call& call) {
    grpc_api::FromServer message;
    if (call.stream->Read(&message))
      got.set_value(message.response().request_id() + "|" + message.response().error().message());
  };
  std::thread a([&] { reader(first); });
  std::thread b([&] { reader(second); });
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  // The client gets back its own id "7": the prefix is removed on the way out.
  EXPECT_EQ(future.get(), "7|only for you");
  // Cancelling unblocks the reader that got nothing, so both threads can be joined.
  first.context->TryCancel();
  second.context->TryCancel();
  a.join();
  b.join();
}

// One handshake the middleware must refuse, with the status code and message the client should
// see.
struct RefusalCase {
  std::string name;
  bool agent;
  std::vector<grpc_api::ToServer> messages;
  ::grpc::StatusCode code;
  std::string message;
};

class MiddlewareRefuses : public MiddlewareTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MiddlewareRefuses, OnlyTheOffendingCall) {
  Call call = GetParam().agent ? connect_agent() : connect_cli();
  // Write results are ignored, since the server may already have ended the call.
  for (const auto& message : GetParam().messages) call.stream->Write(message);
  call.stream->WritesDone();
  grpc_api::FromServer ignored;
  // Drains until the server ends the call; Finish then yields the server's status.
  while (call.stream->Read(&ignored)) {
  }
  const ::grpc::Status status = call.stream->Finish();
  EXPECT_EQ(status.error_code(), GetParam().code);
  EXPECT_EQ(status.error_message(), GetParam().message);

  // The server keeps serving others.
  Call agent = connect_agent();
  ASSERT_TRUE(agent.stream->Write(agent_hello("agent_ok")));
  EXPECT_EQ(std::get<common::AgentHello>(next_to_server()).agent_name, "agent_ok");
  agent.context->TryCancel();
}

// The first five cases end with INVALID_ARGUMENT: nothing sent, an empty message, or the wrong
// hello for the service. The last two send versions the middleware does not accept and end with
// FAILED_PRECONDITION.
INSTANTIATE_TEST_SUITE_P(
    Handshakes, MiddlewareRefuses,
    ::testing::Values(
        RefusalCase{"AgentSendsNothing", true, {}, ::grpc::StatusCode::INVALID_ARGUMENT, "Empty"},
        RefusalCase{"ClientSendsNothing", false, {}, ::grpc::StatusCode::INVALID_ARGUMENT, "Empty"},
        RefusalCase{"AgentEmptyMessage",
                    true,
                    {grpc_api::ToServer()},
                    ::grpc::StatusCode::INVALID_ARGUMENT,
                    "Empty"},
        RefusalCase{"AgentWrongFirstMessage",
                    true,
                    {commander_hello()},
                    ::grpc::StatusCode::INVALID_ARGUMENT,
                    "Protocol error.: 'No AgentHello received.'"},
        RefusalCase{"ClientWrongFirstMessage",
                    false,
                    {agent_hello("agent_A")},
                    ::grpc::StatusCode::INVALID_ARGUMENT,
                    "Protocol error.: 'No CommanderHello received.'"},
        RefusalCase{"AgentOldVersion",
                    true,
                    {agent_hello("agent_A", "0.7.0")},
                    ::grpc::StatusCode::FAILED_PRECONDITION,
                    "Unsupported protocol version '0.7.0'. Currently supported '0.6'"},
        RefusalCase{"ClientBadVersion",
                    false,
                    {commander_hello("v0.6.0")},
                    ::grpc::StatusCode::FAILED_PRECONDITION,
                    "Unsupported protocol version 'v0.6.0'. Currently supported '0.6'"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MiddlewareTest, AcceptsFourMebibytesAndRefusesOneByteMore) {
  Call agent = connect_agent();
  ASSERT_TRUE(agent.stream->Write(agent_hello("agent_A")));
  next_to_server();
  // Checks that the helper builds a message of exactly the limit, so the boundary itself is
  // tested.
  ASSERT_EQ(load_status_of_size(kMaxIncomingMessageBytes).ByteSizeLong(), kMaxIncomingMessageBytes);
  ASSERT_TRUE(agent.stream->Write(load_status_of_size(kMaxIncomingMessageBytes)));
  // A message exactly at the limit is accepted and forwarded to the core.
  EXPECT_TRUE(std::holds_alternative<common::AgentLoadStatus>(next_to_server()));
  // One byte over the limit; Write's result is ignored because the server ends the call.
  agent.stream->Write(load_status_of_size(kMaxIncomingMessageBytes + 1));
  agent.stream->WritesDone();
  grpc_api::FromServer ignored;
  while (agent.stream->Read(&ignored)) {
  }
  // The over-limit message ends the call with OUT_OF_RANGE, and the agent is then reported gone.
  EXPECT_EQ(agent.stream->Finish().error_code(), ::grpc::StatusCode::OUT_OF_RANGE);
  EXPECT_EQ(std::get<common::AgentGone>(next_to_server()).agent_name, "agent_A");
}

TEST_F(MiddlewareTest, AClientThatReadsNothingIsEndedAndHoldsUpNobody) {
  Call stalled = connect_cli();
  ASSERT_TRUE(stalled.stream->Write(commander_hello()));
  grpc_api::ToServer request;
  request.mutable_request()->set_request_id("1");
  request.mutable_request()->mutable_complete_state_request();
  ASSERT_TRUE(stalled.stream->Write(request));
  // The id the core sees carries the connection prefix, so the responses below must use it to be
  // routed to this client.
  const std::string id = std::get<common::Request>(next_to_server()).request_id;

  // Far more than its queue and the transport's windows hold; the client reads none of it.
  krondix_base::Response response;
  response.set_request_id(id);
  // Each response carries 1 MiB of text, so the 100 sends total about 100 MiB.
  response.mutable_error()->set_message(std::string(1024 * 1024, 'x'));
  // Sent from another thread so the test can time out instead of hanging if the forwarder blocks.
  auto sending = std::async(std::launch::async, [&] {
    for (int i = 0; i < 100; ++i) send_from_server(response);
  });
  // After 30 seconds the run aborts, since a stuck sending thread could never be joined.
  if (sending.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the forwarder is stuck at the client that reads nothing";
    std::abort();
  }

  // The forwarder gave up on the stalled client and serves the next connection.
  Call agent = connect_agent();
  // A new connection is served after the flood, which shows that the forwarder moved on.
  ASSERT_TRUE(agent.stream->Write(agent_hello("agent_A")));
  EXPECT_EQ(std::get<common::AgentHello>(next_to_server()).agent_name, "agent_A");
  send_from_server(common::ServerHello{"agent_A", {}});
  grpc_api::FromServer received;
  ASSERT_TRUE(agent.stream->Read(&received));
  EXPECT_TRUE(received.has_server_hello());

  // The stalled client reads at last and finds its stream cancelled by the server.
  while (stalled.stream->Read(&received)) {
  }
  EXPECT_EQ(stalled.stream->Finish().error_code(), ::grpc::StatusCode::CANCELLED);
}

TEST_F(MiddlewareTest, UnknownMethodsAreUnimplemented) {
  ::grpc::GenericStub stub(channel_);
  ::grpc::ClientContext context;
  ::grpc::Slice empty("");
  ::grpc::ByteBuffer request(&empty, 1);
  ::grpc::ByteBuffer response;
  std::promise<::grpc::Status> done;
  // A method name the services do not define, sent with an empty body through the generic stub.
  stub.UnaryCall(&context, "/grpc_api.AgentConnection/Other", ::grpc::StubOptions(), &request,
                 &response, [&done](::grpc::Status status) { done.set_value(status); });
  auto status = done.get_future();
  // Bounded wait so that a missing reply fails the test instead of hanging it.
  ASSERT_EQ(status.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(status.get().error_code(), ::grpc::StatusCode::UNIMPLEMENTED);
}

TEST_F(MiddlewareTest, AReconnectUnderTheSameNameReplacesTheOldStreamWithoutAGoneAgent) {
  Call first = connect_agent();
  ASSERT_TRUE(first.stream->Write(agent_hello("agent_A")));
  next_to_server();
  Call second = connect_agent();
  ASSERT_TRUE(second.stream->Write(agent_hello("agent_A")));
  next_to_server();
  // The first stream ends once it is replaced.
  grpc_api::FromServer ignored;
  // Replacement ends the first stream, so its Read returns false.
  EXPECT_FALSE(first.stream->Read(&ignored));
  first.stream->WritesDone();
  // The replaced stream ends with OK, not with an error status.
  EXPECT_TRUE(first.stream->Finish().ok());
  // The old stream's end announced nothing: the next message is the new stream's goodbye.
  ASSERT_TRUE(second.stream->WritesDone());
  // The only AgentGone comes from the second stream closing; replacing the first stream announced
  // none.
  EXPECT_EQ(std::get<common::AgentGone>(next_to_server()).agent_name, "agent_A");
}

TEST_F(MiddlewareTest, EndsWhenTheServerCoreIsGone) {
  // The outer value is present once the middleware has ended; the inner one is start's result,
  // which must be the error.
  const auto result = middleware_->end_server_core();
  ASSERT_TRUE(result) << "the middleware did not end";
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text,
            "Connection interrupted: 'Connection between Krondo krondod and the communication "
            "middleware dropped.'");
}

TEST_F(MiddlewareTest, AnAddressInUseFailsTheStart) {
  // Fresh channels for a second server that never gets past start.
  auto [sender, receiver] = common::make_channel<common::ToServer>(20);
  auto [from_sender, from_receiver] = common::make_channel<common::FromServer>(20);
  GRPCCommunicationsServer second(std::move(sender), std::nullopt);
  const auto result =
      second.start(std::move(from_receiver),
                   *common::SocketAddress::parse("127.0.0.1:" + std::to_string(middleware_->port())));
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().text, ::testing::StartsWith("StartError: '"));
  EXPECT_THAT(result.error().text, ::testing::HasSubstr("Address already in use"));
}

}  // namespace
}  // namespace krondo::grpc_middleware
