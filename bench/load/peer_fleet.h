#pragma once

// A set of simulated peers connected to one server, each on a TCP connection of its own.
// The fleet tells when every peer is ready (an agent got its ServerHello, a client's hello was
// sent) and passes everything else on to the observer the running scenario sets.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/load/peer_stream.h"

namespace krondo::load {

struct PeerSpec {
  PeerKind kind = PeerKind::Agent;
  // The agent's name; unused for clients.
  std::string name;
};

class PeerFleet final : public PeerObserver {
 public:
  // Connects every peer and waits until all are ready, or fails with the reason.
  static std::expected<std::unique_ptr<PeerFleet>, std::string> connect(
      const std::string& address, const std::vector<PeerSpec>& peers,
      std::chrono::milliseconds timeout);
  PeerFleet(const PeerFleet&) = delete;
  PeerFleet& operator=(const PeerFleet&) = delete;
  // Ends every stream before the fleet goes away.
  ~PeerFleet() override;

  std::size_t size() const { return streams_.size(); }
  PeerStream& peer(std::size_t index) { return *streams_[index]; }
  // The scenario's observer from now on (nullptr: none); it must outlive its use here.
  void observe(PeerObserver* observer);
  // The first unexpected end of a stream, if any.
  std::optional<std::string> failure() const;

  void on_message(std::size_t index, const grpc_api::FromServer& message,
                  Clock::time_point at) override;
  void on_ended(std::size_t index, const std::string& error) override;

 private:
  PeerFleet() = default;
  bool wait_ready(std::size_t count, std::chrono::milliseconds timeout);

  std::vector<std::unique_ptr<PeerStream>> streams_;
  std::vector<PeerSpec> specs_;
  std::atomic<PeerObserver*> observer_{nullptr};
  std::atomic<bool> closing_{false};

  mutable std::mutex mutex_;
  std::condition_variable ready_changed_;
  std::vector<bool> ready_;
  std::size_t ready_count_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace krondo::load
