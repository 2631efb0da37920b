/*
 * Measures how the server fans agent reports out to the other connected agents, for each fleet
 * size in options.agents. For each size it connects a fleet of agents and attaches a
 * DeliveryCounter as observer. It first times single reports from the first agent until the last
 * other agent has received them. It then sends bursts round-robin from up to ten agents and
 * reports deliveries per second. One tag counter runs across all sizes so each report carries a
 * fresh tag, and the counter's window must be set with expect before the matching reports are
 * sent.
 */
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "bench/load/load_messages.h"
#include "bench/load/peer_fleet.h"
#include "bench/load/scenarios.h"

namespace krondo::load {
namespace {

// Agents that send the reports of a burst in turn.
constexpr std::size_t kBurstSenders = 10;
constexpr auto kReportTimeout = std::chrono::seconds(10);

// Counts forwarded reports whose tag lies in the current window and remembers when the last
// one arrived. Called on gRPC's threads, so counting is lock-free; only the final delivery
// takes the lock to wake the waiting scenario.
class DeliveryCounter final : public PeerObserver {
 public:
  // Resets the window and the counts under the lock. It must be called before the matching reports
  // are sent; otherwise early deliveries fall outside the old window and are missed.
  void expect(std::uint64_t first_tag, std::uint64_t last_tag, std::size_t deliveries) {
    std::lock_guard lock(mutex_);
    first_tag_ = first_tag;
    last_tag_ = last_tag;
    expected_ = deliveries;
    delivered_ = 0;
    last_at_ = 0;
  }

  // When the last expected delivery arrived, or an error after the time-out.
  std::expected<Clock::time_point, std::string> wait(Clock::duration timeout,
                                                     const PeerFleet& fleet) {
    std::unique_lock lock(mutex_);
    // Returns once delivered_ reaches expected_ or the time-out passes. On a time-out, a failure
    // recorded by the fleet is returned in place of the count message.
    const bool all = done_.wait_for(lock, timeout, [&] { return delivered_ >= expected_; });
    if (!all) {
      if (auto failure = fleet.failure()) return std::unexpected(*failure);
      return std::unexpected(fmt::format(
          "only {} of {} deliveries arrived within {} ms", delivered_.load(), expected_.load(),
          std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()));
    }
    // last_at_ holds raw clock ticks, which are turned back into a time point here.
    return Clock::time_point(Clock::duration(last_at_.load()));
  }

  void on_message(std::size_t, const grpc_api::FromServer& message, Clock::time_point at) override {
    const auto tag = report_tag(message);
    // Messages without a tag, and tags outside [first_tag_, last_tag_], are ignored. The initial
    // window of 1 to 0 matches no tag until expect is called.
    if (!tag || *tag < first_tag_ || *tag > last_tag_) return;
    const auto ticks = at.time_since_epoch().count();
    auto last = last_at_.load();
    // This compare-and-swap loop keeps the latest arrival time when several threads deliver at
    // once. A failed exchange reloads `last`, and the loop retries only while this arrival is
    // still later.
    while (last < ticks && !last_at_.compare_exchange_weak(last, ticks)) {
    }
    // Only the delivery that brings the count to exactly expected_ sends the notification.
    if (++delivered_ == expected_) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }

  void on_ended(std::size_t, const std::string&) override {
    std::lock_guard lock(mutex_);
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::atomic<std::uint64_t> first_tag_{1};
  std::atomic<std::uint64_t> last_tag_{0};
  std::atomic<std::size_t> expected_{0};
  std::atomic<std::size_t> delivered_{0};
  std::atomic<Clock::rep> last_at_{0};
};

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Agent 3, for example, is named fanout_agent_3. The fleet connects each agent under this name and
// the reports are built with it.
std::string agent_name(std::size_t index) {
  return fmt::format("fanout_agent_{}", index);
}

// Every report goes to every connection but its sender's.
std::expected<std::vector<double>, std::string> report_latencies(PeerFleet& fleet,
                                                                 DeliveryCounter& counter,
                                                                 std::uint64_t& tag,
                                                                 std::size_t repetitions) {
  std::vector<double> samples;
  for (std::size_t i = 0; i < repetitions; ++i) {
    ++tag;
    auto report = tagged_report(agent_name(0), tag);
    // The sender is not a recipient, so N connections give N - 1 deliveries per report. The sample
    // is the time from sending to the last of those deliveries.
    counter.expect(tag, tag, fleet.size() - 1);
    const auto sent = Clock::now();
    fleet.peer(0).send(std::move(report));
    const auto last = counter.wait(kReportTimeout, fleet);
    if (!last) return std::unexpected(last.error());
    samples.push_back(milliseconds(*last - sent));
  }
  return samples;
}

std::expected<std::vector<double>, std::string> burst_rates(PeerFleet& fleet,
                                                            DeliveryCounter& counter,
                                                            std::uint64_t& tag,
                                                            const LoadOptions& options) {
  // Report i goes out from agent i % senders, and senders is at most ten. With a burst of 1,000
  // and a fleet of 11 there are 10,000 deliveries, so the time-out is 30 s + 100 µs × 10,000 = 31
  // s.
  const std::size_t senders = std::min(kBurstSenders, fleet.size());
  const std::size_t deliveries = options.burst * (fleet.size() - 1);
  // Generous: a server that manages only 10,000 deliveries per second still completes.
  const auto timeout = std::chrono::seconds(30) + std::chrono::microseconds(100) * deliveries;
  std::vector<double> samples;
  for (std::size_t round = 0; round < options.burst_rounds; ++round) {
    std::vector<grpc_api::ToServer> reports;
    reports.reserve(options.burst);
    // The tags from first up to tag in this round form the window the counter expects.
    const std::uint64_t first = tag + 1;
    for (std::size_t i = 0; i < options.burst; ++i) {
      reports.push_back(tagged_report(agent_name(i % senders), ++tag));
    }
    counter.expect(first, tag, deliveries);
    const auto started = Clock::now();
    for (std::size_t i = 0; i < reports.size(); ++i) {
      fleet.peer(i % senders).send(std::move(reports[i]));
    }
    const auto last = counter.wait(timeout, fleet);
    if (!last) return std::unexpected(last.error());
    const double seconds = std::chrono::duration<double>(*last - started).count();
    // The rate is deliveries divided by the time from the first send to the last delivery. The
    // floor of 1e-9 s avoids dividing by zero.
    samples.push_back(static_cast<double>(deliveries) / std::max(seconds, 1e-9));
  }
  return samples;
}

}  // namespace

Metrics run_fanout_scenario(const std::string& address, const LoadOptions& options) {
  Metrics metrics;
  std::uint64_t tag = 0;
  for (const std::size_t connections : options.agents) {
    const std::string latency_key = fmt::format("fanout.latency.n{}", connections);
    const std::string latency_label = fmt::format("report -> last delivery, N={}", connections);
    const std::string rate_key = fmt::format("fanout.rate.n{}", connections);
    const std::string rate_label =
        fmt::format("deliveries in a burst of {}, N={}", options.burst, connections);

    // Declared before the fleet: its streams call the counter until the fleet is gone.
    DeliveryCounter counter;
    std::vector<PeerSpec> peers;
    for (std::size_t i = 0; i < connections; ++i) {
      peers.push_back(PeerSpec{PeerKind::Agent, agent_name(i)});
    }
    // A connection failure records both metrics as failed for this size, and the loop moves on to
    // the next size.
    auto fleet = PeerFleet::connect(address, peers, std::chrono::seconds(120));
    if (!fleet) {
      metrics.push_back(failed_metric(latency_key, latency_label, "ms", fleet.error()));
      metrics.push_back(failed_metric(rate_key, rate_label, "msg/s", fleet.error()));
      continue;
    }
    (*fleet)->observe(&counter);

    auto latencies = report_latencies(**fleet, counter, tag, options.repetitions);
    metrics.push_back(
        latencies ? metric_from_samples(latency_key, latency_label, "ms", std::move(*latencies))
                  : failed_metric(latency_key, latency_label, "ms", latencies.error()));
    // Bursts are measured only after the latency run succeeds. Otherwise the rate metric carries
    // the latency error, prefixed with "not measured: ".
    auto rates = latencies ? burst_rates(**fleet, counter, tag, options)
                           : std::unexpected("not measured: " + latencies.error());
    metrics.push_back(rates ? metric_from_samples(rate_key, rate_label, "msg/s", std::move(*rates))
                            : failed_metric(rate_key, rate_label, "msg/s", rates.error()));
  }
  return metrics;
}

}  // namespace krondo::load
