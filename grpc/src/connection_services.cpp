#include "grpc/src/connection_services.h"

#include "grpc/src/agent_connection.h"
#include "grpc/src/cli_connection.h"
#include "grpc/src/client_certificate.h"
#include "grpc/src/connection_reactor.h"

namespace krondo::grpc_middleware {
namespace {

// A call refused before any message is read: it only ends with its status. gRPC holds the
// finish until the reactor is bound to the call.
class RefusedCall final : public ::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer> {
 public:
  explicit RefusedCall(::grpc::Status status) { Finish(std::move(status)); }
  void OnDone() override { delete this; }
};

}  // namespace

::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>*
AgentConnectionService::ConnectAgent(::grpc::CallbackServerContext* context) {
  // In insecure mode there is no client certificate, so any agent name is admitted.
  const auto auth = context->auth_context();
  auto allowed_names =
      agent_names_from_certificates(auth ? client_certificates(*auth) : std::vector<std::string>{});
  if (!allowed_names) return new RefusedCall(std::move(allowed_names.error()));
  return ConnectionReactor::start(context, std::make_unique<AgentRole>(std::move(*allowed_names)),
                                  to_server_, agent_senders_);
}

::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>* CliConnectionService::ConnectCli(
    ::grpc::CallbackServerContext* context) {
  return ConnectionReactor::start(context, std::make_unique<CliRole>(), to_server_, agent_senders_);
}

}  // namespace krondo::grpc_middleware
