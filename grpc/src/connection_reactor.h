#pragma once

// One bidirectional stream of an agent or a client, driven by gRPC's callback API.
//
// No method ever blocks. Inbound: a message is read, translated and offered to the server
// core's channel; when the channel is full the message is parked and the channel calls back
// once there is room; only then is the next message read, so per-connection order is kept and
// a slow server core slows the peer down. Outbound: the connection's outbound channel is
// drained one write at a time; when it is empty, the channel calls back when the forwarder
// puts the next item in.
//
// Lifetime: owned by a shared pointer to itself from start until gRPC's OnDone. Callbacks
// registered in channels hold a reference too, so a farewell parked for the server core is
// still delivered after the call is over.

#include <grpcpp/server_context.h>
#include <grpcpp/support/server_callback.h>

#include <memory>
#include <mutex>
#include <optional>

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "grpc/src/agent_senders_map.h"
#include "grpc/src/connection_role.h"

namespace krondo::grpc_middleware {

// Messages from peers may be at most this large.
inline constexpr std::size_t kMaxIncomingMessageBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kOutboundCapacity = 20;

class ConnectionReactor final
    : public ::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>,
      public std::enable_shared_from_this<ConnectionReactor> {
 public:
  // Creates the reactor and starts reading; the returned pointer is handed to gRPC.
  static ConnectionReactor* start(::grpc::CallbackServerContext* context,
                                  std::unique_ptr<ConnectionRole> role,
                                  common::Sender<common::ToServer> to_server,
                                  AgentSendersMap agent_senders);

  ConnectionReactor(::grpc::CallbackServerContext* context, std::unique_ptr<ConnectionRole> role,
                    common::Sender<common::ToServer> to_server, AgentSendersMap agent_senders);

  // Cancels the call, from any thread: for a peer that stopped taking its messages, whose
  // pending write would otherwise never complete.
  void cancel();

  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnCancel() override;
  void OnDone() override;

 private:
  enum class Phase {
    AwaitingHello,  // the first message decides whether the peer is accepted
    Open,           // registered; messages flow both ways
    InboundEnded,   // unregistered; queued responses are still delivered
  };

  // Operations decided under the lock and started after it is released: gRPC may run
  // reactions inline in a Start call.
  struct Actions {
    bool read = false;
    bool write = false;
  };

  // What a message parked for the server core is, which decides what follows once it is queued.
  enum class ParkedKind { Announcement, Forwarded, Farewell };
  enum class Offer { Queued, Parked, Closed };

  void handle_message(std::unique_lock<std::mutex>& lock, Actions& actions);
  void handle_first_message(grpc_api::ToServer message, std::unique_lock<std::mutex>& lock,
                            Actions& actions);
  Offer offer_to_server(common::ToServer message, ParkedKind kind);
  void after_offer(Offer offer, ParkedKind kind, std::unique_lock<std::mutex>& lock,
                   Actions& actions);
  void on_room_for_parked();
  void continue_reading(std::unique_lock<std::mutex>& lock, Actions& actions);
  // Ends the inbound side with a failed stream's status or a message that broke the protocol.
  void fail_inbound(::grpc::Status status, std::unique_lock<std::mutex>& lock, Actions& actions);
  void end_inbound(ConnectionRole::InboundResult result, std::unique_lock<std::mutex>& lock,
                   Actions& actions);
  void pump_writes(Actions& actions);
  // Ends the call with the status once no write is in flight and no Start call under way.
  void finish(::grpc::Status status);
  void carry_out(std::unique_lock<std::mutex>& lock, Actions actions);
  void on_outbound_ready();

  ::grpc::CallbackServerContext* const context_;
  std::unique_ptr<ConnectionRole> role_;
  common::Sender<common::ToServer> to_server_;
  AgentSendersMap agent_senders_;

  std::mutex mutex_;
  // Guarded by mutex_:
  std::shared_ptr<ConnectionReactor> self_;  // keeps the reactor alive until OnDone
  Phase phase_ = Phase::AwaitingHello;
  std::string name_;
  RegistrationId registration_ = 0;
  std::optional<common::Receiver<OutboundItem>> outbound_;
  std::optional<common::Sender<OutboundItem>> outbound_sender_;  // until registered
  std::optional<common::ToServer> parked_;  // waiting for room in the server core's channel
  ParkedKind parked_kind_ = ParkedKind::Forwarded;
  bool read_in_flight_ = false;
  bool write_in_flight_ = false;
  int starting_ = 0;       // Start calls under way outside the lock
  bool finished_ = false;  // the final status is decided
  bool done_ = false;      // gRPC has called OnDone
  std::optional<::grpc::Status> pending_finish_;
  ::grpc::ByteBuffer read_buffer_;
  ::grpc::ByteBuffer write_buffer_;
};

}  // namespace krondo::grpc_middleware
