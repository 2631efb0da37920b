#include "bench/load/forwarding_baseline.h"

namespace krondo::load {
namespace {

::grpc::ByteBuffer serialize(const grpc_api::FromServer& message) {
  ::grpc::ByteBuffer buffer;
  bool own = false;
  // Serializing a well-formed message into memory does not fail.
  (void)::grpc::SerializationTraits<grpc_api::FromServer>::Serialize(message, &buffer, &own);
  return buffer;
}

}  // namespace

ForwardingHub::ForwardingHub() : forwarder_([this] { run(); }) {}

ForwardingHub::~ForwardingHub() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  forwarder_.join();
}

void ForwardingHub::add(BaselineStream* stream) {
  std::lock_guard lock(streams_mutex_);
  streams_.insert(stream);
}

void ForwardingHub::remove(BaselineStream* stream) {
  std::lock_guard lock(streams_mutex_);
  streams_.erase(stream);
}

void ForwardingHub::forward(const BaselineStream* from, ::grpc::ByteBuffer message) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(Item{from, std::move(message)});
  }
  queue_changed_.notify_one();
}

void ForwardingHub::run() {
  while (true) {
    Item item;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // A copy of a byte buffer shares its slices: the message is serialized only once.
    std::lock_guard lock(streams_mutex_);
    for (BaselineStream* stream : streams_) {
      if (stream != item.from) stream->send(item.message);
    }
  }
}

BaselineStream::BaselineStream(ForwardingHub& hub, bool agent) : hub_(hub), agent_(agent) {
  StartRead(&incoming_);
}

void BaselineStream::OnReadDone(bool ok) {
  if (!ok) {
    bool finish = false;
    {
      std::lock_guard lock(mutex_);
      read_ended_ = true;
      finish = finish_locked();
    }
    if (finish) Finish(::grpc::Status::OK);
    return;
  }
  grpc_api::ToServer message;
  if (::grpc::SerializationTraits<grpc_api::ToServer>::Deserialize(&incoming_, &message).ok()) {
    handle(std::move(message));
  }
  StartRead(&incoming_);
}

void BaselineStream::handle(grpc_api::ToServer message) {
  if (!greeted_) {
    greeted_ = true;
    // Registered before the hello goes out: a peer that has its hello gets every later report.
    hub_.add(this);
    if (agent_) {
      grpc_api::FromServer hello;
      hello.mutable_server_hello();
      send(serialize(hello));
    }
    return;
  }
  if (message.has_update_workload_state()) {
    grpc_api::FromServer forwarded;
    *forwarded.mutable_update_workload_state() =
        std::move(*message.mutable_update_workload_state());
    hub_.forward(this, serialize(forwarded));
  } else if (message.has_request()) {
    grpc_api::FromServer answer;
    auto* response = answer.mutable_response();
    response->set_request_id(message.request().request_id());
    response->mutable_update_state_success();
    send(serialize(answer));
  }
}

// Decisions are taken under the lock, the calls into gRPC made after it: gRPC may run a
// reaction inline, which must not find the lock taken.
void BaselineStream::send(::grpc::ByteBuffer message) {
  const ::grpc::ByteBuffer* next = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (read_ended_ || finished_) return;
    outgoing_.push_back(std::move(message));
    if (writing_) return;
    writing_ = true;
    next = &outgoing_.front();
  }
  StartWrite(next);
}

void BaselineStream::OnWriteDone(bool ok) {
  const ::grpc::ByteBuffer* next = nullptr;
  bool finish = false;
  {
    std::lock_guard lock(mutex_);
    outgoing_.pop_front();
    if (!ok || read_ended_) outgoing_.clear();
    if (outgoing_.empty()) {
      writing_ = false;
      finish = finish_locked();
    } else {
      next = &outgoing_.front();
    }
  }
  if (next != nullptr) StartWrite(next);
  if (finish) Finish(::grpc::Status::OK);
}

// The call is finished once reading ended and no write is under way, and only once.
bool BaselineStream::finish_locked() {
  if (!read_ended_ || writing_ || finished_) return false;
  finished_ = true;
  return true;
}

void BaselineStream::OnDone() {
  hub_.remove(this);
  delete this;
}

BaselineServices::BaselineServices(ForwardingHub& hub) : agents_(hub), clients_(hub) {}

void BaselineServices::register_with(::grpc::ServerBuilder& builder) {
  builder.RegisterService(&agents_);
  builder.RegisterService(&clients_);
}

}  // namespace krondo::load
