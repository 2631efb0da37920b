/*
 * Declares the two services that hand each incoming stream to a ConnectionReactor. The agent
 * service first reads agent names from the peer's client certificates and refuses the call with
 * the returned status when that fails; the client service admits every call. Each service holds
 * one sender into the server core's channel and one map of connection senders, and passes both to
 * every reactor it starts, so all connections of both services feed the same server core.
 */
#pragma once

// The two gRPC services: agents on /grpc_api.AgentConnection/ConnectAgent and clients on
// /grpc_api.CliConnection/ConnectCli. Both take raw messages so that the server checks their
// size and decodes them itself.

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "grpc/src/agent_senders_map.h"
#include "grpc_api.grpc.pb.h"

namespace krondo::grpc_middleware {

class AgentConnectionService final
    : public grpc_api::AgentConnection::WithRawCallbackMethod_ConnectAgent<
          grpc_api::AgentConnection::Service> {
 public:
  AgentConnectionService(common::Sender<common::ToServer> to_server, AgentSendersMap agent_senders)
      : to_server_(std::move(to_server)), agent_senders_(std::move(agent_senders)) {}

  ::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>* ConnectAgent(
      ::grpc::CallbackServerContext* context) override;

 private:
  common::Sender<common::ToServer> to_server_;
  AgentSendersMap agent_senders_;
};

class CliConnectionService final : public grpc_api::CliConnection::WithRawCallbackMethod_ConnectCli<
                                       grpc_api::CliConnection::Service> {
 public:
  CliConnectionService(common::Sender<common::ToServer> to_server, AgentSendersMap agent_senders)
      : to_server_(std::move(to_server)), agent_senders_(std::move(agent_senders)) {}

  ::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>* ConnectCli(
      ::grpc::CallbackServerContext* context) override;

 private:
  common::Sender<common::ToServer> to_server_;
  AgentSendersMap agent_senders_;
};

}  // namespace krondo::grpc_middleware
