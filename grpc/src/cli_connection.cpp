/*
 * Implements the role for command-line clients. Each connection gets a random name at construction
 * and accepts only a CommanderHello with a compatible protocol version. The connection is never
 * announced to the server core, and no farewell is sent for it. Its failure hooks do nothing, and
 * the end of its stream is only logged.
 */
#include "grpc/src/cli_connection.h"

#include <uuid/uuid.h>

#include <array>

#include "common/src/helpers.h"
#include "common/src/logging/log.h"
#include "common/src/std_extensions/extended_result.h"

namespace krondo::grpc_middleware {
namespace {

constexpr std::string_view kTarget = "grpc::grpc_cli_connection";

std::string random_uuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // Holds the 36 characters of the hyphenated UUID text plus the terminating null written by
  // uuid_unparse_lower.
  std::array<char, 37> text{};
  uuid_unparse_lower(uuid, text.data());
  return std::string(text.data());
}

}  // namespace

CliRole::CliRole() : name_("cli-conn-" + random_uuid()) {
  log::debug(kTarget, "Connection to CLI (name={}) open.", name_);
}

std::expected<ConnectionRole::Accepted, ::grpc::Status> CliRole::accept(
    const grpc_api::ToServer& first) {
  if (first.to_server_enum_case() == grpc_api::ToServer::TO_SERVER_ENUM_NOT_SET) {
    return std::unexpected(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "Empty"));
  }
  if (!first.has_commander_hello()) {
    // A peer must not be able to stop the server: only this call ends.
    const std::string error = "Protocol error.: 'No CommanderHello received.'";
    log::error(common::kExtendedResultTarget, "{}", error);
    return std::unexpected(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, error));
  }
  log::trace(kTarget, "Received a hello from a cli/commander application.");
  const std::string& version = first.commander_hello().protocol_version();
  if (auto compatible = common::check_version_compatibility(version); !compatible) {
    log::warn(kTarget, "Refused cli/commander connection due to unsupported version: '{}'",
              version);
    return std::unexpected(
        ::grpc::Status(::grpc::StatusCode::FAILED_PRECONDITION, compatible.error()));
  }
  // Without an announcement, the reactor goes straight on to reading requests.
  return Accepted{name_, std::nullopt};
}

void CliRole::announcement_failed(const common::ToServerError&) {}

std::optional<common::ToServer> CliRole::inbound_ended(const InboundResult& result, bool) {
  if (!result) {
    log::debug(kTarget, "Connection to CLI (name={}) failed with {}.", name_,
               result.error().debug_string());
  }
  log::debug(kTarget, "Connection to CLI (name={}) has been closed.", name_);
  // Returns no farewell whether or not this connection still held its registration, so nothing is
  // sent to the server core.
  return std::nullopt;
}

void CliRole::farewell_failed(const common::ToServerError&) {}

}  // namespace krondo::grpc_middleware
