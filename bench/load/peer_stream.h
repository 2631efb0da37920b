#pragma once

// One simulated agent or command-line client: a bidirectional stream on a channel of its own,
// driven by gRPC's callback API so that a thousand peers need no thread each.
//
// Threading: `send` and `cancel` may be called from any thread; the observer is called on
// gRPC's threads, one message of a stream at a time, and must not block.

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "grpc_api.grpc.pb.h"

namespace krondo::load {

using Clock = std::chrono::steady_clock;

enum class PeerKind { Agent, Client };

class PeerObserver {
 public:
  virtual ~PeerObserver() = default;
  // A message arrived at peer `index`; `at` is taken as soon as the read completed.
  virtual void on_message(std::size_t index, const grpc_api::FromServer& message,
                          Clock::time_point at) = 0;
  // The stream of peer `index` ended; `error` is empty for an orderly end.
  virtual void on_ended(std::size_t index, const std::string& error) = 0;
};

class PeerStream final
    : public ::grpc::ClientBidiReactor<grpc_api::ToServer, grpc_api::FromServer> {
 public:
  // Opens the stream and sends `hello` first. The observer must outlive the stream.
  PeerStream(const std::shared_ptr<::grpc::Channel>& channel, PeerKind kind, std::size_t index,
             grpc_api::ToServer hello, PeerObserver& observer);
  PeerStream(const PeerStream&) = delete;
  PeerStream& operator=(const PeerStream&) = delete;
  // Cancels the stream and waits until gRPC is done with it.
  ~PeerStream() override;

  // Queues a message; messages are written one at a time in order.
  void send(grpc_api::ToServer message);
  void cancel();
  // Waits until gRPC has finished the call; false at the end of the time-out.
  bool wait_done(std::chrono::milliseconds timeout);

  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnDone(const ::grpc::Status& status) override;

 private:
  bool release_hold_locked();

  const std::size_t index_;
  PeerObserver& observer_;
  ::grpc::ClientContext context_;
  grpc_api::FromServer incoming_;

  std::mutex mutex_;
  std::condition_variable done_changed_;
  // Written front first; an element stays in place until its write completed.
  std::deque<grpc_api::ToServer> outgoing_;
  bool writing_ = false;
  bool writes_failed_ = false;
  bool read_ended_ = false;
  bool hold_released_ = false;
  bool done_ = false;
};

}  // namespace krondo::load
