#pragma once

// What tells an agent connection from a client connection: how the first message is judged,
// what the server core is told when the peer arrives and leaves, and what is logged.

#include <grpcpp/support/status.h>

#include <expected>
#include <optional>
#include <string>

#include "common/src/commands.h"
#include "common/src/to_server_interface.h"
#include "grpc/src/grpc_middleware_error.h"
#include "grpc_api.pb.h"

namespace krondo::grpc_middleware {

class ConnectionRole {
 public:
  struct Accepted {
    std::string name;                              // the connection name to register under
    std::optional<common::ToServer> announcement;  // what the server core is told, if anything
  };

  // How the inbound side of a registered connection ended.
  using InboundResult = std::expected<void, GrpcMiddlewareError>;

  virtual ~ConnectionRole() = default;

  // Judges the first message of the stream: the peer is accepted, or the call ends with the
  // returned status.
  virtual std::expected<Accepted, ::grpc::Status> accept(const grpc_api::ToServer& first) = 0;

  // The announcement could not be queued: the server core is gone.
  virtual void announcement_failed(const common::ToServerError& error) = 0;

  // The inbound side ended. `unregistered` is true when this connection's registration was
  // removed now (false when a newer connection under the same name had replaced it). Returns
  // the message that tells the server core the peer is gone, if any.
  virtual std::optional<common::ToServer> inbound_ended(const InboundResult& result,
                                                        bool unregistered) = 0;

  // The farewell could not be queued: the server core is gone.
  virtual void farewell_failed(const common::ToServerError& error) = 0;
};

}  // namespace krondo::grpc_middleware
