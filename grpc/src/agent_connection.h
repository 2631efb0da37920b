#pragma once

// The agent side of the server: agents connect on /grpc_api.AgentConnection/ConnectAgent, say
// hello with their name and protocol version, are announced to the server core, and are
// reported gone when their stream ends.

#include <string>
#include <vector>

#include "grpc/src/connection_role.h"

namespace krondo::grpc_middleware {

class AgentRole final : public ConnectionRole {
 public:
  // `allowed_names`: the DNS names of the agent's client certificate; empty admits any name.
  explicit AgentRole(std::vector<std::string> allowed_names)
      : allowed_names_(std::move(allowed_names)) {}

  std::expected<Accepted, ::grpc::Status> accept(const grpc_api::ToServer& first) override;
  void announcement_failed(const common::ToServerError& error) override;
  std::optional<common::ToServer> inbound_ended(const InboundResult& result,
                                                bool unregistered) override;
  void farewell_failed(const common::ToServerError& error) override;

 private:
  std::vector<std::string> allowed_names_;
  std::string agent_name_;
};

}  // namespace krondo::grpc_middleware
