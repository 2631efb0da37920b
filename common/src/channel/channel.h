#pragma once

// A bounded first-in-first-out channel with many senders and one receiver.
//
// Threading contract:
// - `Sender::send` and `Receiver::receive` block; they are for dedicated threads (the server
//   core and the forwarder of outbound messages).
// - Code that must never block (gRPC callbacks) uses `Sender::try_send_or_notify`: it either
//   queues the message at once or hands it back and registers a callback that runs once a slot
//   frees up or the receiver goes away. The callback runs on the receiving thread, outside the
//   channel's lock, so it may send again; it must not block.
// - Messages of one sender arrive in the order they were sent; nothing is ever dropped while the
//   receiver lives.
// - The receiver sees the end of the channel once every sender is gone and the queue is empty.
//   Once the receiver is gone, every send fails with "channel closed" and hands nothing back
//   except through `try_send`'s error.
// - A receiver that must never block (a gRPC reactor writing a response stream) uses
//   `Receiver::try_receive_or_notify`: it takes a queued message at once, or registers a
//   callback that runs once a message arrives or the last sender goes. The callback runs on the
//   sending thread, outside the channel's lock; it must not block.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace krondo::common {

// The receiving side is gone; displays as "channel closed".
struct ChannelClosed {
  std::string to_string() const { return "channel closed"; }
  bool operator==(const ChannelClosed&) const = default;
};

// Why `try_receive_or_notify` gave no message.
enum class ReceiveStatus {
  Empty,  // nothing queued yet; the callback, if any, is registered
  Ended,  // every sender is gone and the queue is drained
};

// A message that `try_send` could not queue, given back to the caller.
template <typename T>
struct TrySendError {
  enum class Kind { Full, Closed };
  Kind kind;
  T value;
};

template <typename T>
class Sender;
template <typename T>
class Receiver;

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

namespace channel_detail {

template <typename T>
struct Shared {
  explicit Shared(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable not_empty;               // the receiver waits here
  std::condition_variable not_full;                // blocked senders wait here
  std::deque<T> queue;                             // guarded by mutex
  std::deque<std::function<void()>> room_waiters;  // guarded by mutex, oldest first
  std::function<void()> message_waiter;            // guarded by mutex
  std::size_t senders = 0;                         // guarded by mutex
  bool receiver_alive = true;                      // guarded by mutex
  const std::size_t capacity;

  bool has_room() const { return queue.size() < capacity; }
};

}  // namespace channel_detail

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : shared_(other.shared_) { add_sender(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Waits while the channel is full; fails only when the receiver is gone.
  std::expected<void, ChannelClosed> send(T value) {
    std::unique_lock lock(shared_->mutex);
    shared_->not_full.wait(lock, [&] { return shared_->has_room() || !shared_->receiver_alive; });
    if (!shared_->receiver_alive) return std::unexpected(ChannelClosed{});
    push(std::move(value), lock);
    return {};
  }

  // Like send, waiting at most `timeout` for room; gives the message back when the channel is
  // still full then (kind Full) or the receiver is gone (kind Closed).
  std::expected<void, TrySendError<T>> send_within(T value, std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    using Kind = typename TrySendError<T>::Kind;
    const bool ready = shared_->not_full.wait_for(
        lock, timeout, [&] { return shared_->has_room() || !shared_->receiver_alive; });
    if (!shared_->receiver_alive) {
      return std::unexpected(TrySendError<T>{Kind::Closed, std::move(value)});
    }
    if (!ready) return std::unexpected(TrySendError<T>{Kind::Full, std::move(value)});
    push(std::move(value), lock);
    return {};
  }

  // Whether both senders feed the same channel.
  bool same_channel(const Sender& other) const { return shared_ == other.shared_; }

  // Queues the message if there is room now; otherwise gives it back.
  std::expected<void, TrySendError<T>> try_send(T value) {
    return try_send_or_notify(std::move(value), nullptr);
  }

  // Like try_send, and when the channel is full, `on_room` is registered to run once when a
  // slot frees up or the receiver goes away. The caller then tries again; another sender may
  // have taken the slot in between, in which case it registers again.
  std::expected<void, TrySendError<T>> try_send_or_notify(T value, std::function<void()> on_room) {
    std::unique_lock lock(shared_->mutex);
    using Kind = typename TrySendError<T>::Kind;
    if (!shared_->receiver_alive) {
      return std::unexpected(TrySendError<T>{Kind::Closed, std::move(value)});
    }
    if (!shared_->has_room()) {
      if (on_room) shared_->room_waiters.push_back(std::move(on_room));
      return std::unexpected(TrySendError<T>{Kind::Full, std::move(value)});
    }
    push(std::move(value), lock);
    return {};
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t capacity);

  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
    add_sender();
  }

  void add_sender() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }

  void release() {
    if (!shared_) return;
    std::function<void()> waiter;
    {
      std::lock_guard lock(shared_->mutex);
      if (--shared_->senders == 0) waiter = std::move(shared_->message_waiter);
    }
    shared_->not_empty.notify_all();
    if (waiter) waiter();
    shared_.reset();
  }

  void push(T value, std::unique_lock<std::mutex>& lock) {
    shared_->queue.push_back(std::move(value));
    std::function<void()> waiter = std::move(shared_->message_waiter);
    shared_->message_waiter = nullptr;
    lock.unlock();
    shared_->not_empty.notify_one();
    if (waiter) waiter();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next message; nullopt once every sender is gone and the queue is empty.
  std::optional<T> receive() {
    std::unique_lock lock(shared_->mutex);
    shared_->not_empty.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    if (shared_->queue.empty()) return std::nullopt;
    return pop(lock);
  }

  // Takes the next message if one is queued. Otherwise reports Empty or Ended; on Empty,
  // `on_message` (if given) is registered, replacing an earlier registration, and runs once when
  // a message arrives or the last sender goes. The caller then tries again.
  std::expected<T, ReceiveStatus> try_receive_or_notify(std::function<void()> on_message) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->queue.empty()) {
      if (shared_->senders == 0) return std::unexpected(ReceiveStatus::Ended);
      shared_->message_waiter = std::move(on_message);
      return std::unexpected(ReceiveStatus::Empty);
    }
    return pop(lock);
  }

  std::expected<T, ReceiveStatus> try_receive() { return try_receive_or_notify(nullptr); }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t capacity);

  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}

  // Takes the front message and hands its slot to one waiting sender.
  T pop(std::unique_lock<std::mutex>& lock) {
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    std::function<void()> waiter;
    if (!shared_->room_waiters.empty()) {
      waiter = std::move(shared_->room_waiters.front());
      shared_->room_waiters.pop_front();
    }
    lock.unlock();
    shared_->not_full.notify_one();
    if (waiter) waiter();
    return value;
  }

  // Fails every pending and later send, and tells every registered waiter.
  void close() {
    if (!shared_) return;
    std::deque<T> dropped;
    std::deque<std::function<void()>> waiters;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      dropped.swap(shared_->queue);
      waiters.swap(shared_->room_waiters);
      shared_->message_waiter = nullptr;
    }
    shared_->not_full.notify_all();
    for (auto& waiter : waiters) waiter();
    shared_.reset();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  // A channel without room could never deliver anything.
  auto shared = std::make_shared<channel_detail::Shared<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace krondo::common
