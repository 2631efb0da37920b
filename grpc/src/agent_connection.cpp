/*
 * Implements the agent role. The first message must be an AgentHello, and its protocol version and
 * agent name are checked before the connection is accepted and announced to the server core under
 * that name. When the inbound stream ends, the role reports the agent gone, but only if this
 * connection still held the registration for its name. A failure to send either notice is only
 * logged.
 */
#include "grpc/src/agent_connection.h"

#include <algorithm>

#include "common/src/helpers.h"
#include "common/src/logging/log.h"
#include "common/src/quoted.h"
#include "common/src/std_extensions/extended_result.h"

namespace krondo::grpc_middleware {
namespace {

constexpr std::string_view kTarget = "grpc::grpc_agent_connection";

}  // namespace

std::expected<ConnectionRole::Accepted, ::grpc::Status> AgentRole::accept(
    const grpc_api::ToServer& first) {
  // A first message with no payload at all is refused with the bare status "Empty" and is not
  // logged. A message of another kind gets the logged protocol error below.
  if (first.to_server_enum_case() == grpc_api::ToServer::TO_SERVER_ENUM_NOT_SET) {
    return std::unexpected(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "Empty"));
  }
  if (!first.has_agent_hello()) {
    // A peer must not be able to stop the server: only this call ends.
    const std::string error = "Protocol error.: 'No AgentHello received.'";
    log::error(common::kExtendedResultTarget, "{}", error);
    return std::unexpected(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, error));
  }
  const auto& hello = first.agent_hello();
  // Stored before the checks so that the version warning and the later end-of-stream logs can name
  // the agent.
  agent_name_ = hello.agent_name();
  if (auto compatible = common::check_version_compatibility(hello.protocol_version());
      !compatible) {
    log::warn(kTarget, "Refused connection from krondel '{}' due to unsupported version: '{}'",
              agent_name_, hello.protocol_version());
    return std::unexpected(
        ::grpc::Status(::grpc::StatusCode::FAILED_PRECONDITION, compatible.error()));
  }
  // An empty list admits any name. Otherwise the name must appear verbatim, or the list must hold
  // the literal "*", since no pattern matching is done. For example, the list {"agent_B", "*"}
  // admits "agent_C".
  if (!allowed_names_.empty() &&
      std::ranges::find(allowed_names_, agent_name_) == allowed_names_.end() &&
      std::ranges::find(allowed_names_, "*") == allowed_names_.end()) {
    return std::unexpected(::grpc::Status(::grpc::StatusCode::UNAUTHENTICATED,
                                          "Agent name '" + agent_name_ + "' does not match SAN " +
                                              common::quoted_list(allowed_names_) +
                                              " in krondel certificates!"));
  }
  return Accepted{agent_name_, common::ToServer(common::AgentHello{agent_name_})};
}

void AgentRole::announcement_failed(const common::ToServerError& error) {
  log::error(kTarget, "Could not send krondel hello: '{}'", error.to_string());
}

std::optional<common::ToServer> AgentRole::inbound_ended(const InboundResult& result,
                                                         bool unregistered) {
  if (!result) {
    log::warn(kTarget, "Connection to krondel {} interrupted with error: {}", agent_name_,
              result.error().to_string());
  }
  // A newer connection under the same name took over: the agent is not gone.
  if (!unregistered) return std::nullopt;
  log::trace(kTarget,
             "The connection is interrupted or has been closed. Deleting the krondel sender '{}'",
             agent_name_);
  return common::ToServer(common::AgentGone{agent_name_});
}

void AgentRole::farewell_failed(const common::ToServerError& error) {
  log::error(kTarget, "Could not inform krondod about gone agent: '{}'", error.to_string());
}

}  // namespace krondo::grpc_middleware
