/*
 * Tests the bounded channel: delivery order, move-only values, blocking when full, the end of the
 * stream, failure once the receiver is gone, timed sends, and the room and message callbacks.
 * Tests that need a thread to be waiting sleep for kSettle before acting, then check what the
 * blocked call returned. The last tests run many producers, some blocking and some driven only by
 * callbacks, and check that every message arrives in its producer's order. If a callback were
 * lost, a producer or the consumer would stall and the test would hang rather than fail.
 */
#include "common/src/channel/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace krondo::common {
namespace {

using namespace std::chrono_literals;

// The capacity-limit test fills exactly these 20 slots, so its 21st send is the first that has to
// wait.
constexpr std::size_t kCapacity = 20;

// Enough time for a thread that is going to block to have reached its wait.
constexpr auto kSettle = 50ms;

TEST(Channel, DeliversInSendOrder) {
  auto [sender, receiver] = make_channel<int>(kCapacity);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender.send(i));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(receiver.receive(), i);
}

TEST(Channel, CarriesMoveOnlyValues) {
  auto [sender, receiver] = make_channel<std::unique_ptr<int>>(kCapacity);
  ASSERT_TRUE(sender.send(std::make_unique<int>(42)));
  auto received = receiver.receive();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(**received, 42);
}

// The blocked send carries value 20, so once slot 0 is freed the receiver sees 1 through 20 in
// order.
TEST(Channel, SendBeyondCapacityWaitsAndIsDeliveredLater) {
  auto [sender, receiver] = make_channel<int>(kCapacity);
  for (int i = 0; i < static_cast<int>(kCapacity); ++i) ASSERT_TRUE(sender.send(i));

  std::atomic<bool> returned = false;
  // The lambda holds its own copy of the sender, so the sender count rises while the thread runs
  // and drops again when the thread ends.
  std::thread blocked([&, s = sender]() mutable {
    EXPECT_TRUE(s.send(20));
    returned = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(returned) << "the 21st send must wait while 20 messages are queued";

  EXPECT_EQ(receiver.receive(), 0);
  blocked.join();
  EXPECT_TRUE(returned);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(receiver.receive(), i);
}

// The copy is destroyed at the end of its block, leaving the original, so the channel does not end
// yet.
TEST(Channel, EndsOnceEverySenderIsGoneAndTheQueueIsDrained) {
  auto [sender, receiver] = make_channel<int>(kCapacity);
  {
    Sender<int> copy = sender;
    ASSERT_TRUE(copy.send(1));
  }
  ASSERT_TRUE(sender.send(2));
  { auto last = std::move(sender); }
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(receiver.receive(), 2);
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, WaitingReceiverSeesTheEndWhenTheLastSenderGoes) {
  auto [sender, receiver] = make_channel<int>(kCapacity);
  // The receive waits in another thread; moving the sender out and destroying it wakes that wait
  // through notify_all with an empty queue.
  auto received = std::async(std::launch::async, [&r = receiver] { return r.receive(); });
  std::this_thread::sleep_for(kSettle);
  { auto last = std::move(sender); }
  EXPECT_EQ(received.get(), std::nullopt);
}

TEST(Channel, EverySendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_channel<int>(kCapacity);
  { auto gone = std::move(receiver); }
  const auto result = sender.send(1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "channel closed");

  auto tried = sender.try_send(2);
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error().kind, TrySendError<int>::Kind::Closed);
  EXPECT_EQ(tried.error().value, 2);
}

// With capacity 1 and one message queued, the copied sender in the async task blocks; destroying
// the receiver wakes it with ChannelClosed.
TEST(Channel, BlockedSendFailsWhenTheReceiverGoes) {
  auto channel = make_channel<int>(1);
  auto& sender = channel.first;
  ASSERT_TRUE(sender.send(0));
  auto blocked = std::async(std::launch::async, [s = sender]() mutable { return s.send(1); });
  std::this_thread::sleep_for(kSettle);
  { auto gone = std::move(channel.second); }
  const auto result = blocked.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ChannelClosed{});
}

TEST(Channel, SendWithinWaitsForRoomOnlyUntilItsTimeOut) {
  auto channel = make_channel<std::unique_ptr<int>>(1);
  auto& [sender, receiver] = channel;
  using Kind = TrySendError<std::unique_ptr<int>>::Kind;
  // A zero timeout still succeeds here because the predicate is checked before any wait and the
  // queue is empty.
  ASSERT_TRUE(sender.send_within(std::make_unique<int>(1), 0ms));

  // Still full at the end of the wait: the message comes back.
  auto full = sender.send_within(std::make_unique<int>(2), kSettle);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, Kind::Full);
  ASSERT_NE(full.error().value, nullptr);
  EXPECT_EQ(*full.error().value, 2);

  // Room that frees up during the wait is taken.
  auto waiting = std::async(std::launch::async, [s = sender]() mutable {
    return s.send_within(std::make_unique<int>(3), 10s).has_value();
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(**receiver.receive(), 1);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(**receiver.receive(), 3);

  // A receiver that goes away ends the wait at once.
  ASSERT_TRUE(sender.send_within(std::make_unique<int>(4), 0ms));
  // The result is empty if the send succeeded, otherwise the kind of failure, here expected to be
  // Closed long before the ten seconds pass.
  auto closed = std::async(std::launch::async, [s = sender]() mutable {
    auto result = s.send_within(std::make_unique<int>(5), 10s);
    return result ? std::optional<Kind>() : result.error().kind;
  });
  std::this_thread::sleep_for(kSettle);
  { auto gone = std::move(channel.second); }
  EXPECT_EQ(closed.get(), Kind::Closed);
}

TEST(Channel, TrySendGivesTheMessageBackWhenFull) {
  auto [sender, receiver] = make_channel<std::unique_ptr<int>>(1);
  ASSERT_TRUE(sender.try_send(std::make_unique<int>(1)));
  auto full = sender.try_send(std::make_unique<int>(2));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, TrySendError<std::unique_ptr<int>>::Kind::Full);
  ASSERT_NE(full.error().value, nullptr);
  EXPECT_EQ(*full.error().value, 2);
}

// The callback runs inside receive, on this thread, when the slot is freed. It is taken off the
// waiter list then, so the later send and receive do not call it again.
TEST(Channel, RoomCallbackRunsOnceWhenASlotFrees) {
  auto [sender, receiver] = make_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  int calls = 0;
  auto full = sender.try_send_or_notify(2, [&] { ++calls; });
  ASSERT_FALSE(full);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(sender.try_send(2));
  EXPECT_EQ(receiver.receive(), 2);
  EXPECT_EQ(calls, 1);
}

// Closing swaps out every room waiter and runs each, so the waiting sender learns about the close
// and its retry fails with Closed.
TEST(Channel, RoomCallbackRunsWhenTheReceiverGoes) {
  auto channel = make_channel<int>(1);
  auto& sender = channel.first;
  ASSERT_TRUE(sender.send(1));
  bool called = false;
  ASSERT_FALSE(sender.try_send_or_notify(2, [&] { called = true; }));
  { auto gone = std::move(channel.second); }
  EXPECT_TRUE(called);
  auto retry = sender.try_send(2);
  ASSERT_FALSE(retry);
  EXPECT_EQ(retry.error().kind, TrySendError<int>::Kind::Closed);
}

// The callback runs after the channel's lock is released and just after a slot was freed, so its
// try_send neither deadlocks nor finds the channel full; 2 follows 1.
TEST(Channel, CallbackMaySendFromTheReceivingThread) {
  auto [sender, receiver] = make_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  ASSERT_FALSE(
      sender.try_send_or_notify(2, [s = sender]() mutable { EXPECT_TRUE(s.try_send(2)); }));
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(receiver.receive(), 2);
}

// Empty means a sender still exists; Ended needs both an empty queue and no sender left.
TEST(Channel, TryReceiveTakesWhatIsQueued) {
  auto [sender, receiver] = make_channel<int>(kCapacity);
  EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveStatus::Empty));
  ASSERT_TRUE(sender.send(7));
  EXPECT_EQ(receiver.try_receive(), 7);
  { auto last = std::move(sender); }
  EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveStatus::Ended));
}

// try_receive takes the message through the same pop as receive, so it also wakes the registered
// room waiter.
TEST(Channel, TryReceiveFreesASlotForAWaitingSender) {
  auto [sender, receiver] = make_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  bool room = false;
  ASSERT_FALSE(sender.try_send_or_notify(2, [&] { room = true; }));
  EXPECT_EQ(receiver.try_receive(), 1);
  EXPECT_TRUE(room);
}

// The first push takes the message waiter and clears it, so the second send finds none and the
// count stays at 1.
TEST(Channel, MessageCallbackRunsOnceWhenAMessageArrives) {
  auto [sender, receiver] = make_channel<int>(kCapacity);
  int calls = 0;
  EXPECT_EQ(receiver.try_receive_or_notify([&] { ++calls; }),
            std::unexpected(ReceiveStatus::Empty));
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(sender.send(2));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(receiver.try_receive(), 1);
  EXPECT_EQ(receiver.try_receive(), 2);
}

// The message waiter runs only when the sender count reaches zero, not on each sender that goes.
TEST(Channel, MessageCallbackRunsWhenTheLastSenderGoes) {
  auto [sender, receiver] = make_channel<int>(kCapacity);
  Sender<int> copy = sender;
  bool called = false;
  ASSERT_FALSE(receiver.try_receive_or_notify([&] { called = true; }));
  { auto first = std::move(sender); }
  EXPECT_FALSE(called) << "one sender is left";
  { auto last = std::move(copy); }
  EXPECT_TRUE(called);
  EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveStatus::Ended));
}

// A consumer that never blocks, as a gRPC reactor writing a response stream would be: it takes
// what is queued and continues from the message callback when the queue runs dry.
class NonBlockingConsumer {
 public:
  explicit NonBlockingConsumer(Receiver<int> receiver) : receiver_(std::move(receiver)) {}

  // The mutex serializes the call from the test thread with calls from the callback on the
  // producer thread. A callback that fires while another pump runs waits for the lock and then
  // drains again, so no arrival is missed.
  void pump() {
    std::lock_guard lock(mutex_);
    while (true) {
      auto next = receiver_.try_receive_or_notify([this] { pump(); });
      if (next) {
        received_.push_back(*next);
        continue;
      }
      if (next.error() == ReceiveStatus::Ended) ended_.set_value();
      return;
    }
  }

  std::future<void> ended() { return ended_.get_future(); }
  const std::vector<int>& received() const { return received_; }

 private:
  std::recursive_mutex mutex_;
  Receiver<int> receiver_;
  std::vector<int> received_;
  std::promise<void> ended_;
};

// After the one direct pump, the rest of the 20,000 messages are taken from callbacks on the
// producer thread. The sender was moved into that thread, so its end ends the channel and fulfils
// the promise.
TEST(Channel, NonBlockingConsumerSeesEveryMessageAndTheEnd) {
  constexpr int kCount = 20000;
  auto [sender, receiver] = make_channel<int>(kCapacity);
  NonBlockingConsumer consumer(std::move(receiver));
  auto ended = consumer.ended();
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(s.send(i));
  });
  consumer.pump();
  producer.join();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(consumer.received().size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(consumer.received()[i], i);
}

struct Message {
  int producer;
  int sequence;
};

// Checks that every producer's messages all arrive, each producer's in its own order.
void expect_complete_and_ordered(Receiver<Message>& receiver, int producers, int per_producer) {
  // next[p] is the sequence number expected next from producer p; any gap or reordering fails the
  // assertion at once.
  std::vector<int> next(producers, 0);
  for (int received = 0; received < producers * per_producer; ++received) {
    const auto message = receiver.receive();
    ASSERT_TRUE(message.has_value());
    ASSERT_EQ(message->sequence, next[message->producer]) << "producer " << message->producer;
    ++next[message->producer];
  }
  for (int p = 0; p < producers; ++p) EXPECT_EQ(next[p], per_producer);
}

TEST(Channel, ManyBlockingProducersKeepTheirOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 5000;
  // Each thread copies the sender and the original is released below, so once every thread has
  // finished no sender is left and receive returns nullopt.
  auto [sender, receiver] = make_channel<Message>(kCapacity);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, s = sender]() mutable {
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(s.send(Message{p, i}));
    });
  }
  { auto release = std::move(sender); }
  expect_complete_and_ordered(receiver, kProducers, kPerProducer);
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

// A producer that never blocks, as a gRPC reactor would be: when the channel is full it parks
// its next message and continues from the room callback.
class NonBlockingProducer {
 public:
  NonBlockingProducer(Sender<Message> sender, int id, int count)
      : sender_(std::move(sender)), id_(id), count_(count) {}

  // On Full, next_ is not advanced, so the same sequence number is rebuilt and sent when the
  // callback runs, keeping the producer's order. A Closed result fails the assertion.
  void pump() {
    std::lock_guard lock(mutex_);
    while (next_ < count_) {
      auto result = sender_.try_send_or_notify(Message{id_, next_}, [this] { pump(); });
      if (!result) {
        ASSERT_EQ(result.error().kind, TrySendError<Message>::Kind::Full);
        return;  // the callback continues
      }
      ++next_;
    }
  }

 private:
  std::recursive_mutex mutex_;
  Sender<Message> sender_;
  const int id_;
  const int count_;
  int next_ = 0;
};

// Each non-blocking producer is pumped once from its starter thread; later pumps run from room
// callbacks on the receiving thread. The original sender stays alive, so the check counts messages
// instead of waiting for the end.
TEST(Channel, NonBlockingProducersNeverLoseAWakeUp) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 5000;
  auto [sender, receiver] = make_channel<Message>(kCapacity);
  // The producers are held through unique_ptr so that the `this` captured by their callbacks stays
  // valid while the vector grows.
  std::vector<std::unique_ptr<NonBlockingProducer>> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.push_back(std::make_unique<NonBlockingProducer>(sender, p, kPerProducer));
  }
  std::vector<std::thread> starters;
  for (auto& producer : producers) starters.emplace_back([&producer] { producer->pump(); });
  // Blocking senders compete for the same slots.
  std::thread blocking([s = sender]() mutable {
    // The blocking sender uses id kProducers, so the check covers five producers of 5,000 messages
    // each.
    for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(s.send(Message{kProducers, i}));
  });
  expect_complete_and_ordered(receiver, kProducers + 1, kPerProducer);
  for (auto& starter : starters) starter.join();
  blocking.join();
}

}  // namespace
}  // namespace krondo::common
