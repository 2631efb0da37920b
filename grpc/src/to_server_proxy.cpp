/*
 * Turns one gRPC ToServer message from a connection's peer into a ProxyStep for that connection:
 * forward a converted core message, keep reading, stop reading, or end with an error.
 * translate_to_server dispatches on the oneof case and hands requests to translate_request, which
 * prefixes the request id with the connection name and converts the update or complete-state
 * payload. Repeated strings are moved out of the proto rather than copied. Nothing is sent here,
 * and no state is kept between calls.
 */
#include "grpc/src/to_server_proxy.h"

#include "common/src/logging/log.h"
#include "common/src/request_id_prepending.h"
#include "common/src/to_server_interface.h"

namespace krondo::grpc_middleware {
namespace {

// Log target of every line written here; tests match it in the captured output.
constexpr std::string_view kTarget = "grpc::to_server_proxy";

using Kind = GrpcMiddlewareError::Kind;

ProxyStep translate_request(std::string_view name, krondix_base::Request request) {
  log::debug(kTarget, "Received Request from '{}'", name);
  // The id is prefixed before the content is checked, so even the empty-content error names the
  // prefixed id. For example, id 9 from connection cli reads cli@9, and an empty id stays empty.
  std::string request_id = common::prepend_request_id(request.request_id(), name);
  switch (request.request_content_case()) {
    case krondix_base::Request::kUpdateStateRequest: {
      log::debug(kTarget, "Received UpdateStateRequest from '{}'", name);
      auto& update = *request.mutable_update_state_request();
      // An absent new_state converts to an empty state. A failed conversion ends the stream as a
      // ConversionError that quotes the conversion's message.
      auto state = common::CompleteState::from_proto(update.new_state());
      if (!state) {
        return GrpcMiddlewareError{
            Kind::ConversionError,
            "Could not convert UpdateStateRequest for forwarding: '" + state.error() + "'"};
      }
      // The request was taken by value, so the mask strings can be moved out instead of copied.
      std::vector<std::string> mask(std::make_move_iterator(update.mutable_update_mask()->begin()),
                                    std::make_move_iterator(update.mutable_update_mask()->end()));
      return Forward{common::Request{
          std::move(request_id), common::UpdateStateRequest{std::move(*state), std::move(mask)}}};
    }
    case krondix_base::Request::kCompleteStateRequest: {
      log::trace(kTarget, "Received RequestCompleteState from '{}'", name);
      auto& query = *request.mutable_complete_state_request();
      std::vector<std::string> mask(std::make_move_iterator(query.mutable_field_mask()->begin()),
                                    std::make_move_iterator(query.mutable_field_mask()->end()));
      return Forward{
          common::Request{std::move(request_id), common::CompleteStateRequest{std::move(mask)}}};
    }
    // A request with no content falls through to the error below.
    case krondix_base::Request::REQUEST_CONTENT_NOT_SET: break;
  }
  return GrpcMiddlewareError{Kind::ConversionError,
                             "Request content empty for request ID: '" + request_id + "'"};
}

}  // namespace

ProxyStep translate_to_server(std::string_view name, grpc_api::ToServer message) {
  // Checked first, so ShortDebugString is only built when trace output would be written.
  if (log::enabled(log::Level::Trace, kTarget)) {
    log::trace(kTarget, "REQUEST={}", message.ShortDebugString());
  }
  switch (message.to_server_enum_case()) {
    case grpc_api::ToServer::kUpdateWorkloadState:
      log::trace(kTarget, "Received UpdateWorkloadState from '{}'", name);
      // Entries without an instance name are dropped by the conversion; the rest are forwarded in
      // one message.
      return Forward{common::UpdateWorkloadState{
          common::workload_states_from_proto(message.update_workload_state().workload_states())}};
    case grpc_api::ToServer::kRequest:
      // The request is moved out of the message, which this call owns by value.
      return translate_request(name, std::move(*message.mutable_request()));
    case grpc_api::ToServer::kGoodbye:
      log::trace(kTarget, "Received Goodbye from '{}'. Stopping the control loop.", name);
      // Goodbye is no error: the connection just stops reading.
      return StopReading{};
    case grpc_api::ToServer::kAgentLoadStatus: {
      // The agent name is taken from the message, not from the connection name, and unset figures
      // read as zero.
      const auto& status = message.agent_load_status();
      log::trace(kTarget, "Received AgentLoadStatus from {}", status.agent_name());
      return Forward{common::AgentLoadStatus{
          status.agent_name(), common::CpuUsage{status.cpu_usage().cpu_usage()},
          common::FreeMemory{status.free_memory().free_memory()}}};
    }
    // A hello arriving here is only logged and skipped; the stream goes on.
    case grpc_api::ToServer::kAgentHello:
    case grpc_api::ToServer::kCommanderHello:
      if (log::enabled(log::Level::Warn, kTarget)) {
        log::warn(kTarget, "Wrong ToServer message: '{}'", message.ShortDebugString());
      }
      return KeepReading{};
    case grpc_api::ToServer::TO_SERVER_ENUM_NOT_SET: break;
  }
  // Reached when no oneof member is set.
  return GrpcMiddlewareError{Kind::ReceiveError, "Missing to_server"};
}

// Wraps the ToServerError text, giving SendError: 'ToServerError: 'channel closed''.
GrpcMiddlewareError channel_closed_error() {
  return GrpcMiddlewareError{Kind::SendError, common::ToServerError{"channel closed"}.to_string()};
}

}  // namespace krondo::grpc_middleware
