/*
 * Checks translate_to_server case by case: which ProxyStep each kind of ToServer message yields,
 * how request ids get the connection prefix, how absent fields default, and which errors end the
 * stream. The fixture turns on trace logging and captures stderr around each translation, so tests
 * can match the lines logged under the grpc::to_server_proxy target. A parameterized suite
 * compares error texts. Two plain tests cover channel_closed_error and
 * GrpcMiddlewareError::from_status.
 */
#include "grpc/src/to_server_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/src/logging/log.h"

namespace krondo::grpc_middleware {
namespace {

using testing::HasSubstr;

class ToServerProxyTest : public testing::Test {
 protected:
  // Trace level lets both the debug and the trace lines of a translation reach the capture.
  void SetUp() override { log::init(log::LogFilter::parse("trace"), log::ColorMode::Never); }
  void TearDown() override { log::init(log::LogFilter::default_filter(), log::ColorMode::Never); }

  // Translates and returns the step; the log is kept in log_.
  ProxyStep translate(std::string_view name, const grpc_api::ToServer& message) {
    // The log goes to stderr, so it is captured only for the duration of the translation.
    testing::internal::CaptureStderr();
    ProxyStep step = translate_to_server(name, message);
    log_ = testing::internal::GetCapturedStderr();
    return step;
  }

  // Records a test failure when the step is not a Forward.
  static const common::ToServer& forwarded(const ProxyStep& step) {
    const auto* forward = std::get_if<Forward>(&step);
    EXPECT_NE(forward, nullptr);
    return forward->message;
  }

  std::string log_;
};

// Request id 42 from cli-conn-X becomes cli-conn-X@42, and the field mask reaches the core
// unchanged.
TEST_F(ToServerProxyTest, RequestIdsGetTheConnectionPrefix) {
  grpc_api::ToServer message;
  auto* request = message.mutable_request();
  request->set_request_id("42");
  request->mutable_complete_state_request()->add_field_mask("desiredState.workloads");
  const auto step = translate("cli-conn-X", message);
  const auto& forwarded_request = std::get<common::Request>(forwarded(step));
  EXPECT_EQ(forwarded_request.request_id, "cli-conn-X@42");
  EXPECT_EQ(std::get<common::CompleteStateRequest>(forwarded_request.request_content).field_mask,
            std::vector<std::string>{"desiredState.workloads"});
  EXPECT_THAT(log_, HasSubstr("DEBUG grpc::to_server_proxy] Received Request from 'cli-conn-X'"));
  EXPECT_THAT(log_, HasSubstr("TRACE grpc::to_server_proxy] Received RequestCompleteState from "
                              "'cli-conn-X'"));
}

// No id means no prefix either: the forwarded id is empty, not cli-conn-X@.
TEST_F(ToServerProxyTest, AnEmptyRequestIdStaysEmpty) {
  grpc_api::ToServer message;
  message.mutable_request()->mutable_complete_state_request();
  const auto step = translate("cli-conn-X", message);
  EXPECT_EQ(std::get<common::Request>(forwarded(step)).request_id, "");
}

// An update request without new_state still converts, to a state with an empty api version and no
// workloads.
TEST_F(ToServerProxyTest, UpdateWithoutStateIsForwardedWithAnEmptyState) {
  grpc_api::ToServer message;
  auto* request = message.mutable_request();
  request->set_request_id("1");
  request->mutable_update_state_request()->add_update_mask("desiredState.workloads.nginx");
  const auto step = translate("cli", message);
  const auto& forwarded_request = std::get<common::Request>(forwarded(step));
  const auto& update = std::get<common::UpdateStateRequest>(forwarded_request.request_content);
  EXPECT_EQ(update.state.desired_state.api_version, "");
  EXPECT_TRUE(update.state.desired_state.workloads.empty());
  EXPECT_EQ(update.update_mask, std::vector<std::string>{"desiredState.workloads.nginx"});
  EXPECT_THAT(log_,
              HasSubstr("DEBUG grpc::to_server_proxy] Received UpdateStateRequest from 'cli'"));
}

// The name comes from the message's agent_name, here agent_B on connection agent_A. Unset cpu and
// memory figures become 0.
TEST_F(ToServerProxyTest, LoadStatusUsesTheNameInTheMessageAndZeroForAbsentFigures) {
  grpc_api::ToServer message;
  message.mutable_agent_load_status()->set_agent_name("agent_B");
  const auto step = translate("agent_A", message);
  EXPECT_EQ(std::get<common::AgentLoadStatus>(forwarded(step)),
            (common::AgentLoadStatus{"agent_B", {0}, {0}}));
  EXPECT_THAT(log_, HasSubstr("Received AgentLoadStatus from agent_B"));
}

// The second entry has no instance name and is dropped, so only nginx is forwarded.
TEST_F(ToServerProxyTest, WorkloadStatesWithoutInstanceNameAreDroppedAndTheOthersKept) {
  grpc_api::ToServer message;
  auto* states = message.mutable_update_workload_state();
  auto* first = states->add_workload_states();
  first->mutable_instance_name()->set_workload_name("nginx");
  first->mutable_instance_name()->set_agent_name("agent_A");
  first->mutable_execution_state()->set_running(krondix_base::RUNNING_OK);
  states->add_workload_states();  // no instance name
  const auto step = translate("agent_A", message);
  const auto& update = std::get<common::UpdateWorkloadState>(forwarded(step));
  ASSERT_EQ(update.workload_states.size(), 1u);
  EXPECT_EQ(update.workload_states[0].instance_name.workload_name, "nginx");
  EXPECT_THAT(log_, HasSubstr("Received UpdateWorkloadState from 'agent_A'"));
}

// A goodbye yields StopReading, not an error, and logs that the control loop stops.
TEST_F(ToServerProxyTest, GoodbyeStopsReading) {
  grpc_api::ToServer message;
  message.mutable_goodbye();
  EXPECT_TRUE(std::holds_alternative<StopReading>(translate("agent_A", message)));
  EXPECT_THAT(log_, HasSubstr("Received Goodbye from 'agent_A'. Stopping the control loop."));
}

// The level column is padded to five characters, hence the two spaces after WARN.
TEST_F(ToServerProxyTest, ASecondHelloIsIgnoredWithAWarning) {
  grpc_api::ToServer message;
  message.mutable_agent_hello()->set_agent_name("agent_A");
  EXPECT_TRUE(std::holds_alternative<KeepReading>(translate("agent_A", message)));
  EXPECT_THAT(log_, HasSubstr("WARN  grpc::to_server_proxy] Wrong ToServer message: '"));
}

// One error case: the test name, the message to translate, and the expected text of the error.
struct ErrorCase {
  std::string name;
  grpc_api::ToServer message;
  std::string error;
};

// Has an id but no content, so the error quotes the prefixed id cli@9.
grpc_api::ToServer request_without_content() {
  grpc_api::ToServer message;
  message.mutable_request()->set_request_id("9");
  return message;
}

// Accessing the map entry adds an nginx workload with every field unset, which the state
// conversion rejects.
grpc_api::ToServer unconvertible_update() {
  grpc_api::ToServer message;
  auto* state = message.mutable_request()->mutable_update_state_request()->mutable_new_state();
  (*state->mutable_desired_state()->mutable_workloads()->mutable_workloads())["nginx"];
  return message;
}

class ToServerProxyErrors : public testing::TestWithParam<ErrorCase> {};

// Every case must yield a GrpcMiddlewareError, whose to_string reads Kind: 'text'.
TEST_P(ToServerProxyErrors, EndTheStream) {
  const auto step = translate_to_server("cli", GetParam().message);
  const auto* error = std::get_if<GrpcMiddlewareError>(&step);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->to_string(), GetParam().error);
}

// The connection name is cli throughout, which is why the prefixed id reads cli@9.
INSTANTIATE_TEST_SUITE_P(
    Messages, ToServerProxyErrors,
    testing::Values(
        ErrorCase{"NoContent", grpc_api::ToServer(), "ReceiveError: 'Missing to_server'"},
        ErrorCase{"RequestWithoutContent", request_without_content(),
                  "ConversionError: 'Request content empty for request ID: 'cli@9''"},
        ErrorCase{"UnconvertibleState", unconvertible_update(),
                  "ConversionError: 'Could not convert UpdateStateRequest for forwarding: "
                  "'Missing field krondel''"}),
    [](const auto& info) { return info.param.name; });

// The ToServerError text is nested inside the SendError text, each in its own quotes.
TEST(ChannelClosedError, CarriesTheToServerErrorText) {
  EXPECT_EQ(channel_closed_error().to_string(), "SendError: 'ToServerError: 'channel closed''");
}

// FAILED_PRECONDITION is read as a version mismatch, and CANCELLED as an interrupted connection.
// debug_string escapes the quotes of the inner text once more.
TEST(GrpcMiddlewareError, FromStatusDependsOnTheCode) {
  const auto version = GrpcMiddlewareError::from_status(
      ::grpc::Status(::grpc::StatusCode::FAILED_PRECONDITION, "Unsupported"));
  EXPECT_EQ(version.to_string(),
            "Version mismatch: 'status: FAILED_PRECONDITION, message: \"Unsupported\"'");
  const auto other =
      GrpcMiddlewareError::from_status(::grpc::Status(::grpc::StatusCode::CANCELLED, "gone"));
  EXPECT_EQ(other.to_string(), "Connection interrupted: 'status: CANCELLED, message: \"gone\"'");
  EXPECT_EQ(other.debug_string(),
            "ConnectionInterrupted(\"status: CANCELLED, message: \\\"gone\\\"\")");
}

}  // namespace
}  // namespace krondo::grpc_middleware
