#include "bench/load/peer_stream.h"

namespace krondo::load {

PeerStream::PeerStream(const std::shared_ptr<::grpc::Channel>& channel, PeerKind kind,
                       std::size_t index, grpc_api::ToServer hello, PeerObserver& observer)
    : index_(index), observer_(observer) {
  if (kind == PeerKind::Agent) {
    grpc_api::AgentConnection::NewStub(channel)->async()->ConnectAgent(&context_, this);
  } else {
    grpc_api::CliConnection::NewStub(channel)->async()->ConnectCli(&context_, this);
  }
  // Keeps the call alive while writes come and go; released once the read side ends.
  AddHold();
  StartRead(&incoming_);
  send(std::move(hello));
  StartCall();
}

PeerStream::~PeerStream() {
  cancel();
  if (!wait_done(std::chrono::seconds(30))) {
    // gRPC still owns this object; freeing it would let a late callback write into freed
    // memory. Ending the process is the lesser evil for a measuring tool.
    std::abort();
  }
}

// Writes and hold releases are decided under the lock and carried out after it: gRPC may run
// a reaction inline, which must not find the lock taken.
void PeerStream::send(grpc_api::ToServer message) {
  grpc_api::ToServer* next = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (read_ended_ || writes_failed_) return;
    outgoing_.push_back(std::move(message));
    if (writing_) return;
    writing_ = true;
    next = &outgoing_.front();
  }
  StartWrite(next);
}

void PeerStream::OnWriteDone(bool ok) {
  grpc_api::ToServer* next = nullptr;
  bool release = false;
  {
    std::lock_guard lock(mutex_);
    outgoing_.pop_front();
    if (!ok || read_ended_) {
      writes_failed_ = writes_failed_ || !ok;
      outgoing_.clear();
    }
    if (outgoing_.empty()) {
      writing_ = false;
      release = release_hold_locked();
    } else {
      next = &outgoing_.front();
    }
  }
  if (next != nullptr) StartWrite(next);
  if (release) RemoveHold();
}

void PeerStream::OnReadDone(bool ok) {
  if (ok) {
    observer_.on_message(index_, incoming_, Clock::now());
    StartRead(&incoming_);
    return;
  }
  bool release = false;
  {
    std::lock_guard lock(mutex_);
    read_ended_ = true;
    release = release_hold_locked();
  }
  if (release) RemoveHold();
}

// The hold keeps the call open for writes; it goes once reading ended and no write is under
// way, so that no write can start after the call is done.
bool PeerStream::release_hold_locked() {
  if (!read_ended_ || writing_ || hold_released_) return false;
  hold_released_ = true;
  return true;
}

void PeerStream::cancel() {
  context_.TryCancel();
}

void PeerStream::OnDone(const ::grpc::Status& status) {
  const bool orderly = status.ok() || status.error_code() == ::grpc::StatusCode::CANCELLED;
  observer_.on_ended(index_, orderly ? std::string()
                                     : status.error_message() + " (status " +
                                           std::to_string(status.error_code()) + ")");
  std::lock_guard lock(mutex_);
  done_ = true;
  done_changed_.notify_all();
}

bool PeerStream::wait_done(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return done_changed_.wait_for(lock, timeout, [this] { return done_; });
}

}  // namespace krondo::load
