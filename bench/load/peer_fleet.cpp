/*
 * Connects a list of simulated agents and clients to one server, each on a channel of its own. It
 * tracks which peers are ready and the first unexpected end of a stream, all under one mutex.
 * connect opens the streams in groups and waits for each group before opening the next. on_message
 * marks agents ready when their ServerHello arrives, and on_ended records a failure. Both
 * callbacks pass the event on to the observer set with observe, which is cleared before teardown.
 */
#include "bench/load/peer_fleet.h"

#include "bench/load/load_messages.h"
#include "grpc/src/testing/peer_messages.h"

namespace krondo::load {
namespace {

// Peers are connected in groups so that the server's listen backlog never overflows.
constexpr std::size_t kConnectGroup = 100;

std::shared_ptr<::grpc::Channel> own_channel(const std::string& address) {
  ::grpc::ChannelArguments arguments;
  // Channels with equal arguments share one TCP connection unless each has its own pool.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // INT_MAX milliseconds between keepalive pings keeps pings out of any run.
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, INT_MAX);
  // -1 removes the limit on the size of a received message.
  arguments.SetMaxReceiveMessageSize(-1);
  return ::grpc::CreateCustomChannel(address, ::grpc::InsecureChannelCredentials(), arguments);
}

}  // namespace

std::expected<std::unique_ptr<PeerFleet>, std::string> PeerFleet::connect(
    const std::string& address, const std::vector<PeerSpec>& peers,
    std::chrono::milliseconds timeout) {
  // The constructor is private, so make_unique cannot reach it and new is used here.
  std::unique_ptr<PeerFleet> fleet(new PeerFleet());
  fleet->specs_ = peers;
  fleet->ready_.assign(peers.size(), false);
  fleet->streams_.reserve(peers.size());
  const auto deadline = Clock::now() + timeout;
  for (std::size_t index = 0; index < peers.size(); ++index) {
    const PeerSpec& spec = peers[index];
    // An agent greets with its own name; a client sends the commander hello.
    auto hello = spec.kind == PeerKind::Agent ? krondo::testing::agent_hello(spec.name)
                                              : krondo::testing::commander_hello();
    // Each stream gets *fleet as its observer, so the fleet must outlive every stream; the
    // destructor clears streams_ before its other members go.
    fleet->streams_.push_back(std::make_unique<PeerStream>(own_channel(address), spec.kind, index,
                                                           std::move(hello), *fleet));
    if (spec.kind == PeerKind::Client) {
      // A client's hello is not answered: it is ready once the stream is open.
      std::lock_guard lock(fleet->mutex_);
      fleet->ready_[index] = true;
      ++fleet->ready_count_;
    }
    const std::size_t opened = index + 1;
    // Waits after every 100th opened peer and after the last one. With 250 peers, that is after
    // 100, 200 and 250. Each wait needs every peer opened so far to be ready.
    if (opened % kConnectGroup == 0 || opened == peers.size()) {
      // All groups share one budget, so the whole connect must finish within timeout. If the
      // budget is already spent, wait_for only checks the condition once.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (!fleet->wait_ready(opened, left)) {
        // A stream that ended gives a more telling reason than the count of ready peers.
        if (auto failure = fleet->failure()) return std::unexpected(*failure);
        std::lock_guard lock(fleet->mutex_);
        return std::unexpected("only " + std::to_string(fleet->ready_count_) + " of " +
                               std::to_string(peers.size()) + " peers were ready after " +
                               std::to_string(timeout.count()) + " ms");
      }
    }
  }
  return fleet;
}

PeerFleet::~PeerFleet() {
  // Cleared first, so that callbacks during teardown no longer reach a scenario observer that may
  // already be gone.
  observe(nullptr);
  // Set before cancelling, so that the on_ended calls caused by the cancels are not recorded as
  // failures.
  closing_ = true;
  for (auto& stream : streams_) stream->cancel();
  // Destroying each PeerStream waits until gRPC is done with its call, so no callback reaches the
  // fleet after this line.
  streams_.clear();
}

void PeerFleet::observe(PeerObserver* observer) {
  observer_ = observer;
}

std::optional<std::string> PeerFleet::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

bool PeerFleet::wait_ready(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return ready_changed_.wait_for(lock, timeout, [&] {
    // Wakes on enough ready peers or on a failure; a failure makes the result false even when the
    // count was reached.
    return ready_count_ >= count || failure_.has_value();
  }) && !failure_;
}

void PeerFleet::on_message(std::size_t index, const grpc_api::FromServer& message,
                           Clock::time_point at) {
  if (message.has_server_hello()) {
    std::lock_guard lock(mutex_);
    // An agent counts as ready only once, so a repeated ServerHello changes nothing. Clients were
    // already marked as ready in connect.
    if (!ready_[index]) {
      ready_[index] = true;
      ++ready_count_;
      ready_changed_.notify_all();
    }
  }
  // The atomic is loaded once into a local, so a concurrent observe cannot swap it between the
  // test and the call.
  if (PeerObserver* observer = observer_) observer->on_message(index, message, at);
}

void PeerFleet::on_ended(std::size_t index, const std::string& error) {
  // Ends caused by the destructor's cancels are not failures.
  if (closing_) return;
  {
    std::lock_guard lock(mutex_);
    // Only the first end is kept as the failure; later ends still notify waiters and reach the
    // observer.
    if (!failure_) {
      const PeerSpec& spec = specs_[index];
      failure_ = (spec.kind == PeerKind::Agent ? "the stream of agent '" + spec.name + "'"
                                               : std::string("a client's stream")) +
                 " ended" + (error.empty() ? std::string() : ": " + error);
    }
    // Wakes wait_ready on a failure as well as on readiness, so connect stops waiting early.
    ready_changed_.notify_all();
  }
  if (PeerObserver* observer = observer_) observer->on_ended(index, error);
}

}  // namespace krondo::load
