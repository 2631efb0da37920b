#pragma once

// The client side of the server: command-line clients connect on
// /grpc_api.CliConnection/ConnectCli under a generated name and send requests. The server
// core is not told about client connections.

#include <string>

#include "grpc/src/connection_role.h"

namespace krondo::grpc_middleware {

class CliRole final : public ConnectionRole {
 public:
  // Generates the connection name, "cli-conn-" and a random UUID.
  CliRole();

  const std::string& name() const { return name_; }

  std::expected<Accepted, ::grpc::Status> accept(const grpc_api::ToServer& first) override;
  void announcement_failed(const common::ToServerError& error) override;
  std::optional<common::ToServer> inbound_ended(const InboundResult& result,
                                                bool unregistered) override;
  void farewell_failed(const common::ToServerError& error) override;

 private:
  std::string name_;
};

}  // namespace krondo::grpc_middleware
