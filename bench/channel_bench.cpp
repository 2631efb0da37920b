// Throughput of the internal channel: one consumer, a varying number of producer threads.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "common/src/channel/channel.h"

namespace {

constexpr std::size_t kCapacity = 20;

// Each iteration builds a fresh channel of capacity 20 and starts `producers` threads, each
// sending 10,000 integers through its own copy of the sender. The original sender is moved into an
// inner scope and dropped there, so the receive loop can end once the producers' copies are gone
// too. The threads are joined after the drain.
void BM_ChannelSendReceive(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kPerProducer = 10000;
  for (auto _ : state) {
    auto [sender, receiver] = krondo::common::make_channel<int>(kCapacity);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([s = sender]() mutable {
        for (int i = 0; i < kPerProducer; ++i) benchmark::DoNotOptimize(s.send(i));
      });
    }
    { auto release = std::move(sender); }
    while (auto value = receiver.receive()) benchmark::DoNotOptimize(*value);
    for (auto& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * producers * kPerProducer);
}
// Real time is measured because the work runs on the producer threads as well as the benchmark
// thread.
BENCHMARK(BM_ChannelSendReceive)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
