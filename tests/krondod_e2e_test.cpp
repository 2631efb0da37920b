// krondod end to end: the built program on a loopback port, with agents and clients talking
// to it through generated gRPC stubs.

#include <gmock/gmock.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "common/src/testing/temp_dir.h"
#include "grpc/src/testing/peer_messages.h"
#include "grpc_api.grpc.pb.h"
#include "tests/krondod_launch.h"

namespace krondo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using Stream = ::grpc::ClientReaderWriter<grpc_api::ToServer, grpc_api::FromServer>;

// Adds workload api on agent_B to the nginx manifest. The two-space indentation puts api beside
// nginx, as the query for desiredState.workloads.api expects.
const std::string kManifest = std::string(kNginxManifest) + R"(  api:
    agent: agent_B
    runtime: podman
    runtimeConfig: "image: api"
)";

// One open stream of an agent or a client.
class Peer {
 public:
  // The stream is tied to context_, which must stay alive as long as the stream does.
  Peer(const std::shared_ptr<::grpc::Channel>& channel, bool agent) {
    stream_ = agent ? grpc_api::AgentConnection::NewStub(channel)->ConnectAgent(&context_)
                    : grpc_api::CliConnection::NewStub(channel)->ConnectCli(&context_);
  }
  // Cancels any call still open when the peer goes out of scope, so the server sees the connection
  // end.
  ~Peer() { context_.TryCancel(); }

  bool write(const grpc_api::ToServer& message) { return stream_->Write(message); }

  // The next message, or nothing when the stream ended or nothing came within the time-out.
  std::optional<grpc_api::FromServer> read(std::chrono::milliseconds timeout = 10s) {
    // Read blocks without a time-out, so it runs on a thread of its own and the future carries its
    // result back.
    auto next = std::async(std::launch::async, [this] {
      grpc_api::FromServer message;
      return stream_->Read(&message) ? std::optional(message) : std::nullopt;
    });
    if (next.wait_for(timeout) != std::future_status::ready) {
      // Cancelling makes the blocked Read return false. Waiting for it keeps the lambda from
      // outliving the call, and any message that arrives just then is discarded. After a time-out
      // the stream stays cancelled.
      context_.TryCancel();
      next.wait();
      return std::nullopt;
    }
    return next.get();
  }

  ::grpc::Status finish() {
    // Half-closes the sending side, then drains messages until the stream ends or 10s pass without
    // one, so that Finish can return the server's status.
    stream_->WritesDone();
    while (read(10s)) {
    }
    return stream_->Finish();
  }

  void cancel() { context_.TryCancel(); }

 private:
  ::grpc::ClientContext context_;
  // Declared after context_, so it is destroyed first; the stream refers to that context.
  std::unique_ptr<Stream> stream_;
};

class KrondodEndToEnd : public ::testing::Test {
 protected:
  // The address and manifest go in as flags. No test body runs until the log line appears and the
  // channel has connected.
  void SetUp() override {
    manifest_ = dir_.write("manifest.yaml", kManifest);
    const std::string address = free_loopback_address();
    krondod_ = start_krondod({"-k", "-a", address, "-c", manifest_}, {{"KRONDOD_LOG", "info"}});
    // If the line never appears, the failure prints what krondod wrote to standard error.
    ASSERT_TRUE(krondod_->wait_for_stderr("INSECURE MODE", 20s)) << krondod_->standard_error();
    channel_ = ::grpc::CreateChannel(address, ::grpc::InsecureChannelCredentials());
    ASSERT_TRUE(channel_->WaitForConnected(std::chrono::system_clock::now() + 20s));
  }

  void TearDown() override {
    // A zero time-out only checks, without waiting. krondod must still run after every test, so a
    // test that ends the server fails even when its own checks passed.
    EXPECT_EQ(krondod_->wait_for_exit(0ms), std::nullopt)
        << "krondod ended: " << krondod_->standard_error();
  }

  // Sends the hello at once and leaves the server's reply for the test to read.
  std::unique_ptr<Peer> agent(const std::string& name) {
    auto peer = std::make_unique<Peer>(channel_, true);
    EXPECT_TRUE(peer->write(agent_hello(name)));
    return peer;
  }

  std::unique_ptr<Peer> client() {
    auto peer = std::make_unique<Peer>(channel_, false);
    EXPECT_TRUE(peer->write(commander_hello()));
    return peer;
  }

  static std::vector<std::string> workload_names(
      const google::protobuf::RepeatedPtrField<grpc_api::AddedWorkload>& workloads) {
    std::vector<std::string> names;
    for (const auto& w : workloads) names.push_back(w.instance_name().workload_name());
    return names;
  }

  TempDir dir_;
  std::string manifest_;
  std::unique_ptr<ChildProcess> krondod_;
  std::shared_ptr<::grpc::Channel> channel_;
};

// Reports one running instance of `workload` on `agent`. The id is fixed because the checks look
// only at names and the running state.
grpc_api::ToServer state_report(const std::string& workload, const std::string& agent) {
  grpc_api::ToServer report;
  auto* state = report.mutable_update_workload_state()->add_workload_states();
  state->mutable_instance_name()->set_workload_name(workload);
  state->mutable_instance_name()->set_agent_name(agent);
  state->mutable_instance_name()->set_id("x");
  state->mutable_execution_state()->set_running(krondix_base::RUNNING_OK);
  return report;
}

// A complete-state request limited to one field mask, such as desiredState.workloads.nginx.
grpc_api::ToServer query(const std::string& request_id, const std::string& field_mask) {
  grpc_api::ToServer request;
  request.mutable_request()->set_request_id(request_id);
  request.mutable_request()->mutable_complete_state_request()->add_field_mask(field_mask);
  return request;
}

// The kilobytes of a /proc/PID/status field, such as VmHWM (the peak resident memory).
std::optional<long> status_kilobytes(pid_t pid, const std::string& field) {
  // A matching line looks like "VmHWM:    12345 kB". stol skips the spaces after the colon and
  // stops at " kB", giving 12345.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return std::nullopt;
}

// Reads until a message of the wanted kind arrives; others (state updates) are skipped.
std::optional<grpc_api::FromServer> read_until(Peer& peer,
                                               grpc_api::FromServer::FromServerEnumCase wanted) {
  // Gives up as soon as one read times out or the stream closes.
  while (auto message = peer.read()) {
    if (message->from_server_enum_case() == wanted) return message;
  }
  return std::nullopt;
}

TEST_F(KrondodEndToEnd, AnAgentGetsItsWorkloadsFromTheManifest) {
  auto agent_a = agent("agent_A");
  auto hello = read_until(*agent_a, grpc_api::FromServer::kServerHello);
  ASSERT_TRUE(hello);
  EXPECT_THAT(workload_names(hello->server_hello().added_workloads()), ElementsAre("nginx"));
}

TEST_F(KrondodEndToEnd, AnUpdateReachesExactlyTheRightAgentAndTheClient) {
  auto agent_a = agent("agent_A");
  auto agent_b = agent("agent_B");
  ASSERT_TRUE(read_until(*agent_a, grpc_api::FromServer::kServerHello));
  ASSERT_TRUE(read_until(*agent_b, grpc_api::FromServer::kServerHello));

  auto cli = client();
  grpc_api::ToServer request;
  request.mutable_request()->set_request_id("update-1");
  auto* update = request.mutable_request()->mutable_update_state_request();
  update->add_update_mask("desiredState.workloads.redis");
  auto* state = update->mutable_new_state()->mutable_desired_state();
  state->set_api_version("v0.1");
  auto& redis = (*state->mutable_workloads()->mutable_workloads())["redis"];
  redis.set_agent("agent_B");
  redis.set_runtime("podman");
  redis.set_runtime_config("image: redis");
  ASSERT_TRUE(cli->write(request));

  auto response = read_until(*cli, grpc_api::FromServer::kResponse);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->response().request_id(), "update-1");
  ASSERT_EQ(response->response().update_state_success().added_workloads_size(), 1);
  // The added instance name is workload, a 64-digit hexadecimal id and the agent, joined by dots.
  EXPECT_THAT(response->response().update_state_success().added_workloads(0),
              ::testing::MatchesRegex("redis\\.[0-9a-f]{64}\\.agent_B"));

  // Only agent_B, which the new workload names, is checked for an UpdateWorkload.
  auto to_b = read_until(*agent_b, grpc_api::FromServer::kUpdateWorkload);
  ASSERT_TRUE(to_b);
  EXPECT_THAT(workload_names(to_b->update_workload().added_workloads()), ElementsAre("redis"));
}

TEST_F(KrondodEndToEnd, StatesGoToEveryOtherConnectionButNeverBack) {
  auto agent_a = agent("agent_A");
  ASSERT_TRUE(read_until(*agent_a, grpc_api::FromServer::kServerHello));
  auto agent_b = agent("agent_B");
  ASSERT_TRUE(read_until(*agent_b, grpc_api::FromServer::kServerHello));

  ASSERT_TRUE(agent_a->write(state_report("nginx", "agent_A")));

  auto to_b = read_until(*agent_b, grpc_api::FromServer::kUpdateWorkloadState);
  ASSERT_TRUE(to_b);
  bool found = false;
  for (const auto& s : to_b->update_workload_state().workload_states()) {
    found = found ||
            (s.instance_name().workload_name() == "nginx" && s.execution_state().has_running());
  }
  EXPECT_TRUE(found);
  // agent_A gets nothing about its own workload.
  const auto to_a = agent_a->read(500ms);
  // A message for agent_A within 500ms is optional. If one arrives and is a state update, it must
  // hold no state reported by agent_A.
  if (to_a && to_a->has_update_workload_state()) {
    for (const auto& s : to_a->update_workload_state().workload_states()) {
      EXPECT_NE(s.instance_name().agent_name(), "agent_A");
    }
  }
}

TEST_F(KrondodEndToEnd, AGoneAgentsWorkloadsAreSeenDisconnected) {
  auto agent_a = agent("agent_A");
  ASSERT_TRUE(read_until(*agent_a, grpc_api::FromServer::kServerHello));
  auto agent_b = agent("agent_B");
  ASSERT_TRUE(read_until(*agent_b, grpc_api::FromServer::kServerHello));
  agent_a->cancel();
  // Updates other than the single nginx disconnect are skipped; the loop ends in failure only when
  // a read times out.
  while (auto message = read_until(*agent_b, grpc_api::FromServer::kUpdateWorkloadState)) {
    const auto& states = message->update_workload_state().workload_states();
    if (states.size() == 1 && states[0].instance_name().workload_name() == "nginx" &&
        states[0].execution_state().has_agent_disconnected()) {
      SUCCEED();
      return;
    }
  }
  FAIL() << "agent_B never saw nginx disconnected";
}

// Each refusal ends only its own call, and the final agent shows the server still serves. An
// unsupported version gives FAILED_PRECONDITION. A client hello on the agent service, and a stream
// that sends nothing, give INVALID_ARGUMENT.
TEST_F(KrondodEndToEnd, RefusalsEndOnlyTheirOwnCall) {
  Peer old_agent(channel_, true);
  old_agent.write(agent_hello("agent_A", "0.5.0"));
  const auto refused = old_agent.finish();
  EXPECT_EQ(refused.error_code(), ::grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(refused.error_message(),
            "Unsupported protocol version '0.5.0'. Currently supported '0.6'");

  Peer confused(channel_, true);
  confused.write(commander_hello());
  const auto wrong = confused.finish();
  EXPECT_EQ(wrong.error_code(), ::grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(wrong.error_message(), "Protocol error.: 'No AgentHello received.'");

  Peer silent(channel_, false);
  const auto empty = silent.finish();
  EXPECT_EQ(empty.error_code(), ::grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(empty.error_message(), "Empty");

  auto agent_a = agent("agent_A");
  EXPECT_TRUE(read_until(*agent_a, grpc_api::FromServer::kServerHello));
}

TEST_F(KrondodEndToEnd, AClientReadsTheCompleteState) {
  auto cli = client();
  ASSERT_TRUE(cli->write(query("q", "desiredState.workloads.nginx.agent")));
  auto response = read_until(*cli, grpc_api::FromServer::kResponse);
  ASSERT_TRUE(response);
  const auto& state = response->response().complete_state();
  EXPECT_EQ(state.desired_state().api_version(), "v0.1");
  EXPECT_EQ(state.desired_state().workloads().workloads().at("nginx").agent(), "agent_A");
}

TEST_F(KrondodEndToEnd, ResponsesGoBackToTheClientThatAsked) {
  // Both clients use the same request id; each must get the answer to its own question.
  auto first = client();
  auto second = client();
  ASSERT_TRUE(first->write(query("same", "desiredState.workloads.nginx")));
  ASSERT_TRUE(second->write(query("same", "desiredState.workloads.api")));
  for (auto [peer, asked] : {std::pair{first.get(), "nginx"}, std::pair{second.get(), "api"}}) {
    auto response = read_until(*peer, grpc_api::FromServer::kResponse);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->response().request_id(), "same");
    const auto& workloads = response->response().complete_state().desired_state().workloads();
    ASSERT_EQ(workloads.workloads_size(), 1) << asked;
    EXPECT_TRUE(workloads.workloads().contains(asked));
  }
}

TEST_F(KrondodEndToEnd, AReconnectUnderTheSameNameKeepsTheNewStream) {
  auto old_a = agent("agent_A");
  ASSERT_TRUE(read_until(*old_a, grpc_api::FromServer::kServerHello));
  auto agent_b = agent("agent_B");
  ASSERT_TRUE(read_until(*agent_b, grpc_api::FromServer::kServerHello));

  auto new_a = agent("agent_A");
  auto hello = read_until(*new_a, grpc_api::FromServer::kServerHello);
  ASSERT_TRUE(hello);
  EXPECT_THAT(workload_names(hello->server_hello().added_workloads()), ElementsAre("nginx"));
  // The replaced stream is ended by the server.
  while (old_a->read()) {
  }
  // The server has closed the replaced stream; an OK status shows that the replacement ends the
  // call normally, not as an error.
  EXPECT_TRUE(old_a->finish().ok());
  // Gives the server time to handle the old stream's end, so any disconnect notice for agent_A
  // would come before the report and fail the check below.
  std::this_thread::sleep_for(200ms);

  // The new stream still counts: its report reaches agent_B, and nothing before it said that
  // agent_A's workloads were disconnected.
  ASSERT_TRUE(new_a->write(state_report("nginx", "agent_A")));
  while (auto message = read_until(*agent_b, grpc_api::FromServer::kUpdateWorkloadState)) {
    const auto& states = message->update_workload_state().workload_states();
    ASSERT_FALSE(states.empty());
    // Every state update up to the report must be free of a disconnect.
    EXPECT_FALSE(states[0].execution_state().has_agent_disconnected());
    if (states[0].instance_name().workload_name() == "nginx" &&
        states[0].execution_state().has_running()) {
      return;
    }
  }
  FAIL() << "agent_B never saw the report of the new agent_A stream";
}

// load_status_of_size builds a message whose encoded size is exactly the given number of bytes, as
// the first assertion checks. A message of 4 MiB (4194304 bytes) is accepted, while 4194305 bytes
// ends the call with OUT_OF_RANGE.
TEST_F(KrondodEndToEnd, AcceptsFourMebibytesAndRefusesOneByteMore) {
  constexpr std::size_t kLimit = 4 * 1024 * 1024;
  ASSERT_EQ(load_status_of_size(kLimit).ByteSizeLong(), kLimit);
  auto agent_a = agent("agent_A");
  ASSERT_TRUE(read_until(*agent_a, grpc_api::FromServer::kServerHello));
  auto agent_b = agent("agent_B");
  ASSERT_TRUE(read_until(*agent_b, grpc_api::FromServer::kServerHello));

  // The stream carries on after a message of exactly the limit: the next report arrives.
  ASSERT_TRUE(agent_a->write(load_status_of_size(kLimit)));
  ASSERT_TRUE(agent_a->write(state_report("nginx", "agent_A")));
  ASSERT_TRUE(read_until(*agent_b, grpc_api::FromServer::kUpdateWorkloadState));

  // The write's result is not checked because the server may already have ended the call.
  agent_a->write(load_status_of_size(kLimit + 1));
  const auto refused = agent_a->finish();
  EXPECT_EQ(refused.error_code(), ::grpc::StatusCode::OUT_OF_RANGE);
  EXPECT_EQ(refused.error_message(), "Received message larger than max (4194305 vs. 4194304)");
}

TEST_F(KrondodEndToEnd, UnknownMethodsAreUnimplemented) {
  ::grpc::GenericStub stub(channel_);
  // One unknown method on a known service and one unknown service with a known method name; both
  // must be UNIMPLEMENTED. GenericStub sends an empty raw body, so no generated stub is needed.
  for (const char* method : {"/grpc_api.AgentConnection/Other", "/other.Service/ConnectAgent"}) {
    ::grpc::ClientContext context;
    ::grpc::Slice empty("");
    ::grpc::ByteBuffer request(&empty, 1);
    ::grpc::ByteBuffer response;
    // The callback form of UnaryCall completes on a gRPC thread; the promise hands the status
    // back, and the wait is bounded to 10s.
    std::promise<::grpc::Status> done;
    stub.UnaryCall(&context, method, ::grpc::StubOptions(), &request, &response,
                   [&done](::grpc::Status status) { done.set_value(status); });
    auto status = done.get_future();
    ASSERT_EQ(status.wait_for(10s), std::future_status::ready) << method;
    EXPECT_EQ(status.get().error_code(), ::grpc::StatusCode::UNIMPLEMENTED) << method;
  }
}

// Sends `bytes` as one message on a new agent stream after its hello; returns the final status.
::grpc::Status send_raw_message(const std::shared_ptr<::grpc::Channel>& channel,
                                const ::grpc::Slice& bytes) {
  ::grpc::GenericStub stub(channel);
  ::grpc::ClientContext context;
  // Bounds the whole call, so each queue.Next below returns at the latest when the deadline
  // passes.
  context.set_deadline(std::chrono::system_clock::now() + 60s);
  ::grpc::CompletionQueue queue;
  auto call = stub.PrepareCall(&context, "/grpc_api.AgentConnection/ConnectAgent", &queue);
  void* tag = nullptr;
  bool ok = false;
  // Each operation uses tag nullptr and is followed by one Next that waits for it. Their outcomes
  // are ignored because only the final status is checked.
  call->StartCall(nullptr);
  queue.Next(&tag, &ok);

  ::grpc::ByteBuffer hello;
  ::grpc::GenericSerialize<::grpc::ProtoBufferWriter, grpc_api::ToServer>(agent_hello("huge"),
                                                                          &hello, &ok);
  call->Write(hello, nullptr);
  queue.Next(&tag, &ok);
  ::grpc::Slice copy = bytes;
  ::grpc::ByteBuffer message(&copy, 1);
  call->Write(message, nullptr);
  queue.Next(&tag, &ok);

  ::grpc::Status status;
  // Finish uses its own tag (1), so the loop can skip completions of earlier operations and stop
  // at the status.
  call->Finish(&status, reinterpret_cast<void*>(1));
  while (queue.Next(&tag, &ok) && tag != reinterpret_cast<void*>(1)) {
  }
  // A CompletionQueue must be shut down and drained until Next returns false before it is
  // destroyed.
  queue.Shutdown();
  while (queue.Next(&tag, &ok)) {
  }
  return status;
}

TEST_F(KrondodEndToEnd, APeerSendingAHugeMessageCannotExhaustTheMemory) {
  // 1 GiB of untouched zero pages: the test's own memory stays small.
  constexpr std::size_t kHuge = std::size_t{1} << 30;
  // Read-only anonymous pages with MAP_NORESERVE reserve address space without committing memory,
  // and reading them gives zeros.
  void* pages = ::mmap(nullptr, kHuge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  // STATIC_SLICE makes gRPC refer to the pages without copying them. They must stay mapped until
  // send_raw_message returns, which is why munmap comes afterwards.
  const ::grpc::Slice huge(pages, kHuge, ::grpc::Slice::STATIC_SLICE);

  const auto status = send_raw_message(channel_, huge);
  ::munmap(pages, kHuge);
  // Either status code counts as a refusal of the message.
  EXPECT_THAT(status.error_code(), ::testing::AnyOf(::grpc::StatusCode::RESOURCE_EXHAUSTED,
                                                    ::grpc::StatusCode::OUT_OF_RANGE))
      << status.error_message();
  // VmHWM is krondod's peak resident memory over its whole life, so staying below 768 MiB (768 *
  // 1024 KiB) shows the server never held the whole 1 GiB.
  const auto peak = status_kilobytes(krondod_->pid(), "VmHWM");
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, 768 * 1024) << "peak resident memory in KiB";

  // The server carries on.
  auto agent_a = agent("agent_A");
  EXPECT_TRUE(read_until(*agent_a, grpc_api::FromServer::kServerHello));
}

}  // namespace
}  // namespace krondo::testing
