#include "grpc/src/connection_services.h"

#include "grpc/src/agent_connection.h"
#include "grpc/src/cli_connection.h"
#include "grpc/src/connection_reactor.h"

namespace krondo::grpc_middleware {

::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>*
AgentConnectionService::ConnectAgent(::grpc::CallbackServerContext* context) {
  // In insecure mode there is no client certificate, so any agent name is admitted.
  return ConnectionReactor::start(context, std::make_unique<AgentRole>(std::vector<std::string>{}),
                                  to_server_, agent_senders_);
}

::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>* CliConnectionService::ConnectCli(
    ::grpc::CallbackServerContext* context) {
  return ConnectionReactor::start(context, std::make_unique<CliRole>(), to_server_, agent_senders_);
}

}  // namespace krondo::grpc_middleware
