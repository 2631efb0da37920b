#pragma once

// The communications middleware: serves both gRPC services on one address and forwards what
// the server core says to the connections.

#include <functional>
#include <optional>

#include "common/src/communications_server.h"
#include "grpc/src/agent_senders_map.h"
#include "grpc/src/security.h"

namespace krondo::grpc_middleware {

class GRPCCommunicationsServer final : public common::CommunicationsServer {
 public:
  // No TLS configuration means insecure mode. Nothing is opened yet.
  GRPCCommunicationsServer(common::Sender<common::ToServer> to_server,
                           std::optional<TLSConfig> tls_config);

  // Listens on the address and runs the forwarder on the calling thread until it ends (the
  // server core is gone or said Stop), which is an error; or fails at once when the server
  // cannot start.
  std::expected<void, common::CommunicationMiddlewareError> start(
      common::Receiver<common::FromServer> from_server, common::SocketAddress address) override;

  // Called once the server listens, with the port it listens on (the chosen one for port 0).
  void on_listening(std::function<void(int port)> callback) { on_listening_ = std::move(callback); }

 private:
  std::function<void(int port)> on_listening_;
  std::optional<TLSConfig> tls_config_;
  common::Sender<common::ToServer> to_server_;
  AgentSendersMap agent_senders_;
};

}  // namespace krondo::grpc_middleware
