/*
 * For each workload count, times how long a client's replace-workloads request takes to bring its
 * UpdateStateSuccess response. When the server delivers workloads, it also times the last agent's
 * UpdateWorkload. One fleet of workload agents plus one client connects once. An UpdateRecorder
 * watches every stream and is reset by expect before each request. Its wait blocks until the
 * outcome is complete, an error arrives, the fleet fails, or 30 s pass. Requests alternate between
 * two states, the first one untimed, and any failure turns both figures of that count into failed
 * metrics.
 */
#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "bench/load/load_messages.h"
#include "bench/load/peer_fleet.h"
#include "bench/load/scenarios.h"

namespace krondo::load {
namespace {

constexpr auto kUpdateTimeout = std::chrono::seconds(30);

// What one update brought: the client's response and the agents' UpdateWorkload messages.
struct UpdateOutcome {
  // Both times start as the response's arrival; on_message then overwrites last_agent_at with the
  // latest UpdateWorkload time.
  Clock::time_point response_at;
  Clock::time_point last_agent_at;
  // The sizes of the response's added and deleted lists.
  int added = 0;
  int deleted = 0;
};

class UpdateRecorder final : public PeerObserver {
 public:
  explicit UpdateRecorder(std::size_t client_index) : client_index_(client_index) {}

  // Must run before the request is sent, since on_message may see the reply at once. It clears
  // what an earlier request left.
  void expect(std::string request_id) {
    std::lock_guard lock(mutex_);
    request_id_ = std::move(request_id);
    response_.reset();
    error_.reset();
    agents_updated_ = 0;
    workloads_delivered_ = 0;
    last_agent_at_ = {};
  }

  // Waits for the response and, when the server reports changes, for every agent's
  // UpdateWorkload. `agents` is how many agents run workloads.
  std::expected<UpdateOutcome, std::string> wait(std::size_t agents, bool delivers_workloads,
                                                 const PeerFleet& fleet) {
    std::unique_lock lock(mutex_);
    // Waiting stops at any error. Without a response it goes on. With a response it ends when
    // nothing is delivered or changed, or when at least `agents` UpdateWorkload messages have come
    // that carry at least added plus deleted workloads in total. For 100 workloads that means 10
    // messages carrying 200.
    auto complete = [&] {
      if (error_ || fleet.failure()) return true;
      if (!response_) return false;
      const bool changed = response_->added > 0 || response_->deleted > 0;
      return !delivers_workloads || !changed ||
             (agents_updated_ >= agents &&
              workloads_delivered_ >=
                  static_cast<std::size_t>(response_->added + response_->deleted));
    };
    // With a predicate, wait_for returns false only when the timeout passes while the predicate is
    // still false.
    if (!done_.wait_for(lock, kUpdateTimeout, complete)) {
      return std::unexpected(
          fmt::format("after {} s: response {}, {} of {} agents got their workloads",
                      std::chrono::duration_cast<std::chrono::seconds>(kUpdateTimeout).count(),
                      response_ ? "arrived" : "missing", agents_updated_, agents));
    }
    if (error_) return std::unexpected(*error_);
    if (auto failure = fleet.failure()) return std::unexpected(*failure);
    return *response_;
  }

  void on_message(std::size_t index, const grpc_api::FromServer& message,
                  Clock::time_point at) override {
    std::lock_guard lock(mutex_);
    // Only the client's response to the current request id counts; other responses fall to the
    // last branch and are ignored.
    if (index == client_index_ && message.has_response() &&
        message.response().request_id() == request_id_) {
      const auto& response = message.response();
      if (!response.has_update_state_success()) {
        error_ = "the update was refused: " + response.ShortDebugString();
      } else {
        response_ = UpdateOutcome{at, at, response.update_state_success().added_workloads_size(),
                                  response.update_state_success().deleted_workloads_size()};
      }
    } else if (message.has_update_workload()) {
      ++agents_updated_;
      workloads_delivered_ +=
          static_cast<std::size_t>(message.update_workload().added_workloads_size() +
                                   message.update_workload().deleted_workloads_size());
      last_agent_at_ = at;
    } else {
      // Other messages neither change the state nor wake the waiter.
      return;
    }
    // Whichever came first, the response or the agents' messages, the outcome carries the latest
    // UpdateWorkload time. With none yet, it holds the default time point.
    if (response_) response_->last_agent_at = last_agent_at_;
    done_.notify_all();
  }

  // A stream's end wakes the waiter so the predicate re-reads fleet.failure().
  void on_ended(std::size_t, const std::string&) override {
    std::lock_guard lock(mutex_);
    done_.notify_all();
  }

 private:
  const std::size_t client_index_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::string request_id_;
  std::optional<UpdateOutcome> response_;
  std::optional<std::string> error_;
  std::size_t agents_updated_ = 0;
  std::size_t workloads_delivered_ = 0;
  Clock::time_point last_agent_at_;
};

// Fractional milliseconds, so sub-millisecond responses keep their precision.
double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

Metrics run_update_scenario(const std::string& address, bool delivers_workloads,
                            const LoadOptions& options) {
  Metrics metrics;
  std::vector<PeerSpec> peers;
  // Agents come first and the client last, so the client's index is peers.size() - 1 for both the
  // recorder and peer().
  for (std::size_t i = 0; i < kWorkloadAgents; ++i) {
    peers.push_back(PeerSpec{PeerKind::Agent, workload_agent_name(i)});
  }
  peers.push_back(PeerSpec{PeerKind::Client, {}});
  // Declared before the fleet: its streams call the recorder until the fleet is gone.
  UpdateRecorder recorder(peers.size() - 1);
  // A failed connection is not fatal here: every workload count then reports failed metrics with
  // its error.
  auto fleet = PeerFleet::connect(address, peers, std::chrono::seconds(60));

  std::uint64_t request_number = 0;
  for (const std::size_t workloads : options.workloads) {
    const std::string response_key = fmt::format("update.response.w{}", workloads);
    const std::string response_label = fmt::format("update of {} workloads -> response", workloads);
    const std::string agents_key = fmt::format("update.last_agent.w{}", workloads);
    const std::string agents_label =
        fmt::format("update of {} workloads -> last agent's UpdateWorkload", workloads);
    auto fail = [&](const std::string& error) {
      metrics.push_back(failed_metric(response_key, response_label, "ms", error));
      if (delivers_workloads)
        metrics.push_back(failed_metric(agents_key, agents_label, "ms", error));
    };
    if (!fleet) {
      fail(fleet.error());
      continue;
    }
    (*fleet)->observe(&recorder);
    // 5 workloads over 10 agents reach 5 agents; 100 workloads reach all 10.
    const std::size_t agents = std::min(workloads, kWorkloadAgents);
    // The count check below expects the two states to differ in every workload, so each timed
    // switch adds and deletes `workloads` each.
    const krondix_base::State states[] = {workload_state(workloads, kWorkloadAgents, 'a'),
                                          workload_state(workloads, kWorkloadAgents, 'b')};
    PeerStream& client = (*fleet)->peer(peers.size() - 1);

    // The untimed first update brings the server to one of the two states.
    std::vector<double> responses;
    std::vector<double> last_agents;
    std::optional<std::string> error;
    // i runs from 0 to repetitions, and i = 0 only sets up the state. With 3 repetitions, the four
    // requests go to a, b, a, b, and the last three give samples.
    for (std::size_t i = 0; i <= options.repetitions && !error; ++i) {
      const std::string request_id = fmt::format("load-{}", ++request_number);
      auto request = replace_workloads_request(request_id, states[i % 2], options.masked_update);
      recorder.expect(request_id);
      // The time is taken after expect, so resetting the recorder is not timed, and before send,
      // so sending is.
      const auto sent = Clock::now();
      client.send(std::move(request));
      const auto outcome = recorder.wait(agents, delivers_workloads, **fleet);
      if (!outcome) {
        error = outcome.error();
      } else if (i > 0) {
        // A wrong count still records this sample, but it stops the loop, and fail then replaces
        // both figures.
        if (delivers_workloads && (outcome->added != static_cast<int>(workloads) ||
                                   outcome->deleted != static_cast<int>(workloads))) {
          error = fmt::format("the update added {} and deleted {} workloads instead of {} each",
                              outcome->added, outcome->deleted, workloads);
        }
        responses.push_back(milliseconds(outcome->response_at - sent));
        last_agents.push_back(milliseconds(outcome->last_agent_at - sent));
      }
    }
    if (error) {
      fail(*error);
      continue;
    }
    metrics.push_back(
        metric_from_samples(response_key, response_label, "ms", std::move(responses)));
    // The last-agent samples are reported only when the server delivers workloads; otherwise they
    // are dropped.
    if (delivers_workloads) {
      metrics.push_back(
          metric_from_samples(agents_key, agents_label, "ms", std::move(last_agents)));
    }
  }
  return metrics;
}

}  // namespace krondo::load
