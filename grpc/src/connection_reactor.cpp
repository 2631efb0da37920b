/*
 * Drives one bidirectional gRPC stream as a callback reactor. The first message goes to a
 * ConnectionRole; once it is accepted, the outbound sender is registered in AgentSendersMap, and
 * later messages are translated and forwarded to the server core one read at a time. Outbound
 * items arrive through a channel and are written one at a time; a Status item, or the channel
 * ending, finishes the call. One mutex guards all state, but gRPC Start and Finish calls and map
 * calls run with it released: callbacks collect Actions, and carry_out performs them. The reactor
 * keeps itself alive through self_ until OnDone.
 */
#include "grpc/src/connection_reactor.h"

#include <fmt/format.h>

#include "grpc/src/to_server_proxy.h"
#include "grpc/src/wire_decoder.h"

namespace krondo::grpc_middleware {
namespace {

// The bytes of a received message, without a copy when they are already contiguous.
std::string_view contiguous_bytes(const ::grpc::ByteBuffer& buffer, ::grpc::Slice& slice) {
  // Tries the zero-copy view first and only then flattens the buffer into `slice`. If both fail,
  // the empty view goes to the decoder.
  if (!buffer.TrySingleSlice(&slice).ok() && !buffer.DumpToSingleSlice(&slice).ok()) return {};
  return std::string_view(reinterpret_cast<const char*>(slice.begin()), slice.size());
}

::grpc::Status cancelled_status() {
  return ::grpc::Status(::grpc::StatusCode::CANCELLED,
                        "the stream was cancelled or its connection was lost");
}

}  // namespace

ConnectionReactor* ConnectionReactor::start(::grpc::CallbackServerContext* context,
                                            std::unique_ptr<ConnectionRole> role,
                                            common::Sender<common::ToServer> to_server,
                                            AgentSendersMap agent_senders) {
  auto reactor = std::make_shared<ConnectionReactor>(context, std::move(role), std::move(to_server),
                                                     std::move(agent_senders));
  // self_ keeps the reactor alive once this function's shared_ptr is gone; OnDone drops it.
  std::unique_lock lock(reactor->mutex_);
  reactor->self_ = reactor;
  Actions actions;
  reactor->read_in_flight_ = true;
  actions.read = true;
  reactor->carry_out(lock, std::move(actions));
  return reactor.get();
}

ConnectionReactor::ConnectionReactor(::grpc::CallbackServerContext* context,
                                     std::unique_ptr<ConnectionRole> role,
                                     common::Sender<common::ToServer> to_server,
                                     AgentSendersMap agent_senders)
    : context_(context),
      role_(std::move(role)),
      to_server_(std::move(to_server)),
      agent_senders_(std::move(agent_senders)) {
  // The capacity bounds how many outbound items can wait unwritten.
  auto [sender, receiver] = common::make_channel<OutboundItem>(kOutboundCapacity);
  outbound_.emplace(std::move(receiver));
  // The sender is held here until the hello is accepted and then moved into the map, so until then
  // nothing else can send to this connection.
  outbound_sender_.emplace(std::move(sender));
}

void ConnectionReactor::OnReadDone(bool ok) {
  std::unique_lock lock(mutex_);
  read_in_flight_ = false;
  Actions actions;
  if (ok) {
    handle_message(lock, actions);
  } else if (phase_ == Phase::AwaitingHello) {
    finish(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "Empty"));
  } else if (context_->IsCancelled()) {
    end_inbound(std::unexpected(GrpcMiddlewareError::from_status(cancelled_status())), lock,
                actions);
  } else {
    end_inbound({}, lock, actions);  // the peer closed its sending side
  }
  carry_out(lock, std::move(actions));
}

void ConnectionReactor::handle_message(std::unique_lock<std::mutex>& lock, Actions& actions) {
  // An oversized message is refused before decoding. After the hello, this also ends the inbound
  // side and drops the registration.
  if (read_buffer_.Length() > kMaxIncomingMessageBytes) {
    fail_inbound(::grpc::Status(::grpc::StatusCode::OUT_OF_RANGE,
                                fmt::format("Received message larger than max ({} vs. {})",
                                            read_buffer_.Length(), kMaxIncomingMessageBytes)),
                 lock, actions);
    return;
  }
  ::grpc::Slice slice;
  auto decoded = wire::decode<grpc_api::ToServer>(contiguous_bytes(read_buffer_, slice));
  // Cleared once decoded, so the buffer is empty for the next read.
  read_buffer_.Clear();
  if (!decoded) {
    fail_inbound(
        ::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT,
                       "Could not decode the ToServer message: " + decoded.error().message),
        lock, actions);
    return;
  }
  if (phase_ == Phase::AwaitingHello) {
    handle_first_message(std::move(*decoded), lock, actions);
    return;
  }
  // Once the inbound side has ended, a late message is dropped and no further read is started.
  if (phase_ != Phase::Open) return;
  // translate_to_server yields one of four steps: forward a message, keep reading, stop reading
  // cleanly, or an error that ends the inbound side with that error.
  std::visit(
      [&](auto&& step) {
        using Step = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<Step, Forward>) {
          after_offer(offer_to_server(std::move(step.message), ParkedKind::Forwarded),
                      ParkedKind::Forwarded, lock, actions);
        } else if constexpr (std::is_same_v<Step, KeepReading>) {
          continue_reading(lock, actions);
        } else if constexpr (std::is_same_v<Step, StopReading>) {
          end_inbound({}, lock, actions);
        } else {
          end_inbound(std::unexpected(std::move(step)), lock, actions);
        }
      },
      translate_to_server(name_, std::move(*decoded)));
}

void ConnectionReactor::handle_first_message(grpc_api::ToServer message,
                                             std::unique_lock<std::mutex>& lock, Actions& actions) {
  auto accepted = role_->accept(message);
  if (!accepted) {
    // A refused hello ends the call before registration, so nothing was added to the map, and
    // end_inbound returns at once because the phase never became Open.
    finish(std::move(accepted.error()));
    return;
  }
  name_ = std::move(accepted->name);
  phase_ = Phase::Open;

  // Registering may release the sender of a replaced connection, which runs that connection's
  // callbacks: never under our lock.
  OutboundSender sender = std::move(*outbound_sender_);
  outbound_sender_.reset();
  lock.unlock();
  // The end callback holds only a weak reference, so the map never keeps the reactor alive, and
  // cancel runs only while the reactor still exists.
  const RegistrationId registration =
      agent_senders_.insert(name_, std::move(sender), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->cancel();
      });
  lock.lock();
  registration_ = registration;

  // Starts writing and arms the outbound notification, now that others can send to this
  // connection.
  pump_writes(actions);
  if (accepted->announcement) {
    after_offer(offer_to_server(std::move(*accepted->announcement), ParkedKind::Announcement),
                ParkedKind::Announcement, lock, actions);
  } else {
    continue_reading(lock, actions);
  }
}

ConnectionReactor::Offer ConnectionReactor::offer_to_server(common::ToServer message,
                                                            ParkedKind kind) {
  // The notify callback holds a strong reference, which keeps the reactor alive while it waits for
  // room.
  auto offered = to_server_.try_send_or_notify(
      std::move(message), [self = shared_from_this()] { self->on_room_for_parked(); });
  if (offered) return Offer::Queued;
  if (offered.error().kind == common::TrySendError<common::ToServer>::Kind::Closed) {
    return Offer::Closed;
  }
  // While a message is parked, no new read is started, because after_offer returns at once for
  // Parked.
  parked_ = std::move(offered.error().value);
  parked_kind_ = kind;
  return Offer::Parked;
}

void ConnectionReactor::after_offer(Offer offer, ParkedKind kind,
                                    std::unique_lock<std::mutex>& lock, Actions& actions) {
  if (offer == Offer::Parked) return;  // on_room_for_parked carries on
  const common::ToServerError closed{"channel closed"};
  switch (kind) {
    case ParkedKind::Announcement:
      if (offer == Offer::Closed) role_->announcement_failed(closed);
      // For the announcement, a closed server channel is only reported to the role, and reading
      // goes on.
      continue_reading(lock, actions);
      return;
    case ParkedKind::Forwarded:
      if (offer == Offer::Closed) {
        // For a forwarded request, a closed channel ends the inbound side with an error, which
        // also drops the registration.
        end_inbound(std::unexpected(channel_closed_error()), lock, actions);
      } else {
        continue_reading(lock, actions);
      }
      return;
    case ParkedKind::Farewell:
      if (offer == Offer::Closed) role_->farewell_failed(closed);
      return;
  }
}

void ConnectionReactor::on_room_for_parked() {
  std::unique_lock lock(mutex_);
  if (!parked_) return;
  common::ToServer message = std::move(*parked_);
  parked_.reset();
  const ParkedKind kind = parked_kind_;
  Actions actions;
  // Retrying may park the message again, which re-arms the notification.
  after_offer(offer_to_server(std::move(message), kind), kind, lock, actions);
  carry_out(lock, std::move(actions));
}

void ConnectionReactor::continue_reading(std::unique_lock<std::mutex>& lock, Actions& actions) {
  if (finished_) {
    // The call is over (cancelled, or its response stream ended): nothing more can be read.
    end_inbound(std::unexpected(GrpcMiddlewareError::from_status(cancelled_status())), lock,
                actions);
    return;
  }
  read_in_flight_ = true;
  actions.read = true;
}

void ConnectionReactor::fail_inbound(::grpc::Status status, std::unique_lock<std::mutex>& lock,
                                     Actions& actions) {
  // The status is decided first: ending the inbound side may end the outbound side too.
  finish(status);
  // Before the hello there is no registration to drop, so only the status applies.
  if (phase_ == Phase::Open) {
    end_inbound(std::unexpected(GrpcMiddlewareError::from_status(status)), lock, actions);
  }
}

void ConnectionReactor::end_inbound(ConnectionRole::InboundResult result,
                                    std::unique_lock<std::mutex>& lock, Actions& actions) {
  // Runs at most once per connection, since later calls find the phase already past Open.
  if (phase_ != Phase::Open) return;
  phase_ = Phase::InboundEnded;
  // Removing the registration releases our outbound sender, which runs our own callback.
  lock.unlock();
  // False when a newer connection took over the name. The role is told, and the agent role then
  // sends no farewell.
  const bool unregistered = agent_senders_.remove_registration(name_, registration_);
  lock.lock();
  if (auto farewell = role_->inbound_ended(result, unregistered)) {
    after_offer(offer_to_server(std::move(*farewell), ParkedKind::Farewell), ParkedKind::Farewell,
                lock, actions);
  }
  // Without the map's sender the outbound channel ends once drained, which finishes the call.
  pump_writes(actions);
}

void ConnectionReactor::pump_writes(Actions& actions) {
  // Returns while a write is pending, since only one write may be outstanding. It also returns
  // once the call is finished or OnDone has taken the receiver.
  if (write_in_flight_ || finished_ || !outbound_) return;
  // The outbound channel has only blocking senders, so taking an item runs no callback.
  auto item = outbound_->try_receive_or_notify([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->on_outbound_ready();
  });
  if (!item) {
    // Empty leaves the notification armed, and on_outbound_ready retries.
    if (item.error() == common::ReceiveStatus::Ended) finish(::grpc::Status::OK);
    return;
  }
  if (auto* status = std::get_if<::grpc::Status>(&*item)) {
    finish(std::move(*status));
    return;
  }
  // Kept in write_buffer_ because StartWrite needs the buffer to stay valid until OnWriteDone.
  write_buffer_ = std::get<::grpc::ByteBuffer>(std::move(*item));
  write_in_flight_ = true;
  actions.write = true;
}

void ConnectionReactor::on_outbound_ready() {
  std::unique_lock lock(mutex_);
  Actions actions;
  pump_writes(actions);
  carry_out(lock, std::move(actions));
}

void ConnectionReactor::OnWriteDone(bool ok) {
  std::unique_lock lock(mutex_);
  write_in_flight_ = false;
  Actions actions;
  if (!ok) {
    finish(cancelled_status());  // the read side notices on its own
  } else {
    pump_writes(actions);
  }
  carry_out(lock, std::move(actions));
}

void ConnectionReactor::finish(::grpc::Status status) {
  // The first status decided wins; a later one, such as a cancel after an OK, is ignored.
  if (finished_) return;
  finished_ = true;
  pending_finish_ = std::move(status);
}

void ConnectionReactor::cancel() {
  std::unique_lock lock(mutex_);
  // A status decided and no longer pending has gone to Finish: gRPC may end the call any moment.
  const bool finish_issued = finished_ && !pending_finish_;
  if (done_ || finish_issued) return;
  // Counted as a Start call: Finish, and with it the end of the context, waits for it.
  ++starting_;
  lock.unlock();
  context_->TryCancel();
  lock.lock();
  --starting_;
  // Runs carry_out so that a finish decided meanwhile, for example by OnCancel, is issued once
  // starting_ is back to zero.
  carry_out(lock, Actions{});
}

void ConnectionReactor::OnCancel() {
  std::unique_lock lock(mutex_);
  finish(cancelled_status());
  carry_out(lock, Actions{});
}

void ConnectionReactor::carry_out(std::unique_lock<std::mutex>& lock, Actions actions) {
  if (done_) {
    lock.unlock();
    return;
  }
  if (actions.read || actions.write) {
    // While a Start call is under way, Finish waits: gRPC could otherwise end the call (OnDone)
    // between our decision to start an operation and the Start call itself.
    ++starting_;
    lock.unlock();
    if (actions.read) StartRead(&read_buffer_);
    if (actions.write) StartWrite(&write_buffer_);
    lock.lock();
    --starting_;
  }
  std::optional<::grpc::Status> status;
  // Finish also waits for an in-flight write. OnWriteDone clears the flag and calls carry_out
  // again, so the status follows the last write.
  if (pending_finish_ && starting_ == 0 && !write_in_flight_) {
    status = std::move(pending_finish_);
    pending_finish_.reset();
  }
  lock.unlock();
  if (status) Finish(std::move(*status));
}

void ConnectionReactor::OnDone() {
  std::unique_lock lock(mutex_);
  done_ = true;
  // Both are moved out under the lock and destroyed only after it is released.
  std::shared_ptr<ConnectionReactor> self = std::move(self_);
  std::optional<common::Receiver<OutboundItem>> outbound = std::move(outbound_);
  outbound_.reset();
  lock.unlock();
  // Closing the outbound channel makes later sends of the forwarder fail at once.
  outbound.reset();
  // May destroy this reactor; nothing may follow.
  self.reset();
}

}  // namespace krondo::grpc_middleware
