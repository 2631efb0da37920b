// The server core on a desired state of 1,000 workloads spread over 20 agents: state updates
// (nothing changed, one workload by update mask, everything replaced), complete-state queries
// with and without a field mask, and, through the core's own channels, an agent's state report
// and an agent's hello.
//
// Log records are switched off: the figures are those of the core, not of the terminal.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "common/src/logging/log.h"
#include "common/src/objects/complete_state.h"
#include "common/src/objects/state.h"
#include "common/src/objects/workload_states_map.h"
#include "server/src/krondo_server.h"
#include "server/src/krondo_server/cycle_check.h"
#include "server/src/krondo_server/server_state.h"

namespace krondo::server {
namespace {

// The figures that count are those of 1,000 workloads; 4,000 show how each step grows.
constexpr int kWorkloads = 1000;
constexpr int kScaledWorkloads = 4000;
constexpr int kAgents = 20;
constexpr int kReportedStates = 100;
constexpr const char* kMaskedWorkload = "workload_0500";
constexpr const char* kGreetingAgent = "agent_07";

void logging_off() {
  log::init(log::LogFilter::parse("off"), log::ColorMode::Never);
}

[[noreturn]] void fail(const std::string& reason) {
  std::cerr << "server_core_bench: " << reason << "\n";
  std::abort();
}

std::string workload_name(int index) {
  return fmt::format("workload_{:04}", index);
}
std::string agent_name(int index) {
  return fmt::format("agent_{:02}", index % kAgents);
}

// The first workload of each agent is the base the agent's other workloads need running; every
// fifth of those also waits for the agent's second workload to have succeeded once. `version`
// is part of every image name, so two versions differ in every workload.
std::string workload_manifest(int index, int version) {
  const int agent = index % kAgents;
  std::string dependencies;
  if (index >= kAgents) {
    dependencies = fmt::format("{}: ADD_COND_RUNNING", workload_name(agent));
    if (index >= 2 * kAgents && index % 5 == 0) {
      dependencies += fmt::format(", {}: ADD_COND_SUCCEEDED", workload_name(agent + kAgents));
    }
  }
  std::string text = fmt::format(
      "    {}:\n"
      "      agent: {}\n"
      "      tags: [{{key: owner, value: team_{}}}, {{key: tier, value: backend}}]\n"
      "      dependencies: {{{}}}\n"
      "      restartPolicy: ON_FAILURE\n"
      "      runtime: podman\n"
      "      runtimeConfig: \"image: {{{{common.registry}}}}/app-{}:{}.0\\n"
      "commandOptions: [\\\"--log-level={{{{common.log_level}}}}\\\", \\\"--net=host\\\"]\\n\"\n"
      "      configs: {{common: common, net: net_{}}}\n"
      "      files: [{{mountPoint: /etc/app/settings.conf, data: \"port={{{{net.port}}}}\\n\"}}]\n",
      workload_name(index), agent_name(index), index % 7, dependencies, index, version,
      agent_name(index));
  if (index % 10 == 0) {
    text +=
        "      controlInterfaceAccess:\n"
        "        allowRules: [{type: StateRule, operation: Read, filterMask: "
        "[desiredState.workloads]}]\n";
  }
  return text;
}

common::State make_state(int workloads, int version) {
  std::string text = "apiVersion: v0.1\nworkloads:\n";
  for (int i = 0; i < workloads; ++i) text += workload_manifest(i, version);
  text += "configs:\n  common: {registry: registry.example, log_level: info}\n";
  for (int agent = 0; agent < kAgents; ++agent) {
    text +=
        fmt::format("  net_{}: {{port: '{}', hosts: [a, b]}}\n", agent_name(agent), 8000 + agent);
  }
  auto state = common::State::from_yaml_text(text);
  if (!state) fail(state.error());
  return std::move(*state);
}

// Versions 1 and 2 of the desired state of each size, made once.
const common::State& desired_state(int workloads, int version) {
  static std::map<std::pair<int, int>, common::State> states;
  auto [entry, made] = states.try_emplace({workloads, version});
  if (made) entry->second = make_state(workloads, version);
  return entry->second;
}

common::CompleteState complete(common::State desired) {
  return common::CompleteState{std::move(desired), {}, {}};
}

// A request that holds only the masked workload, in the given version.
common::CompleteState masked_request(int workloads, int version) {
  const common::State& full = desired_state(workloads, version);
  common::State desired;
  desired.api_version = full.api_version;
  desired.workloads.emplace(kMaskedWorkload, full.workloads.at(kMaskedWorkload));
  return complete(std::move(desired));
}

common::CompleteState full_request(int workloads, int version) {
  return complete(desired_state(workloads, version));
}

// Every instance running, as its agent last reported.
std::vector<common::WorkloadState> running_states(const ServerState& server_state) {
  std::vector<common::WorkloadState> states;
  states.reserve(server_state.rendered_workloads().size());
  for (const auto& [name, workload] : server_state.rendered_workloads()) {
    states.push_back({workload.instance_name, common::ExecutionState{common::Running{}, {}}});
  }
  return states;
}

// The server state with version 1 applied and all agents connected, and the execution states
// of its instances.
struct LoadedServerState {
  ServerState server_state;
  common::WorkloadStatesMap workload_states;

  explicit LoadedServerState(int workloads) {
    if (!server_state.update(full_request(workloads, 1), {})) fail("the state was rejected");
    for (int agent = 0; agent < kAgents; ++agent) server_state.agents().entry(agent_name(agent));
    workload_states.process_new_states(running_states(server_state));
  }
};

bool nothing_to_do(const UpdateOutcome& outcome) {
  return std::holds_alternative<NothingToDo>(outcome);
}

bool changes(const UpdateOutcome& outcome, std::size_t count) {
  const auto* lists = std::get_if<AddedDeletedWorkloads>(&outcome);
  return lists != nullptr && lists->added.size() == count && lists->deleted.size() == count;
}

// Applies a request of the given kind to the loaded state in every iteration; with `alternate`
// the requests switch between the two versions, so that each one changes the state. Making
// the request and dropping the outcome are not timed.
void run_update(benchmark::State& bench,
                common::CompleteState (*make_request)(int workloads, int version),
                const std::vector<std::string>& mask, bool alternate,
                std::size_t expected_changes) {
  logging_off();
  const int workloads = static_cast<int>(bench.range(0));
  LoadedServerState loaded(workloads);
  int version = 1;
  for (auto _ : bench) {
    bench.PauseTiming();
    if (alternate) version = 3 - version;
    common::CompleteState request = make_request(workloads, version);
    bench.ResumeTiming();
    auto outcome = loaded.server_state.update(std::move(request), mask);
    bench.PauseTiming();
    if (!outcome) {
      bench.SkipWithError(outcome.error().to_string().c_str());
      break;
    }
    if (expected_changes == 0 ? !nothing_to_do(*outcome) : !changes(*outcome, expected_changes)) {
      bench.SkipWithError("unexpected outcome");
      break;
    }
    outcome = NothingToDo{};
    bench.ResumeTiming();
  }
}

void BM_UpdateNothingChanged(benchmark::State& bench) {
  run_update(bench, full_request, {}, false, 0);
}
BENCHMARK(BM_UpdateNothingChanged)
    ->Arg(kWorkloads)
    ->Arg(kScaledWorkloads)
    ->Unit(benchmark::kMillisecond);

void BM_UpdateOneWorkloadByMask(benchmark::State& bench) {
  run_update(bench, masked_request, {std::string("desiredState.workloads.") + kMaskedWorkload},
             true, 1);
}
BENCHMARK(BM_UpdateOneWorkloadByMask)
    ->Arg(kWorkloads)
    ->Arg(kScaledWorkloads)
    ->Unit(benchmark::kMillisecond);

void BM_UpdateReplaceEverything(benchmark::State& bench) {
  run_update(bench, full_request, {}, true, static_cast<std::size_t>(bench.range(0)));
}
BENCHMARK(BM_UpdateReplaceEverything)
    ->Arg(kWorkloads)
    ->Arg(kScaledWorkloads)
    ->Unit(benchmark::kMillisecond);

void run_query(benchmark::State& bench, const std::vector<std::string>& mask) {
  logging_off();
  const LoadedServerState loaded(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    auto answer = loaded.server_state.get_complete_state_by_field_mask(
        common::CompleteStateRequest{mask}, loaded.workload_states);
    if (!answer) {
      bench.SkipWithError(answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_CompleteStateQuery(benchmark::State& bench) {
  run_query(bench, {});
}
BENCHMARK(BM_CompleteStateQuery)
    ->Arg(kWorkloads)
    ->Arg(kScaledWorkloads)
    ->Unit(benchmark::kMillisecond);

void BM_CompleteStateQueryThreePaths(benchmark::State& bench) {
  run_query(bench, {std::string("desiredState.workloads.") + kMaskedWorkload,
                    std::string("workloadStates.") + kGreetingAgent,
                    std::string("agents.") + kGreetingAgent});
}
BENCHMARK(BM_CompleteStateQueryThreePaths)
    ->Arg(kWorkloads)
    ->Arg(kScaledWorkloads)
    ->Unit(benchmark::kMillisecond);

// The cycle check along one long dependency chain, each workload needing the next, searched
// from its head: the worst case for the search path. Its cost should grow with the chain.
void BM_CycleCheckOfChain(benchmark::State& bench) {
  logging_off();
  const int workloads = static_cast<int>(bench.range(0));
  common::State state;
  for (int i = 0; i < workloads; ++i) {
    common::StoredWorkloadSpec workload;
    workload.agent = agent_name(i);
    workload.runtime = "podman";
    if (i + 1 < workloads) {
      workload.dependencies.emplace(workload_name(i + 1), common::AddCondition::AddCondRunning);
    }
    state.workloads.emplace(workload_name(i), std::move(workload));
  }
  const std::vector<std::string> start{workload_name(0)};
  for (auto _ : bench) {
    auto cycle = cycle_check::dfs(state, std::span<const std::string>(start));
    if (cycle) {
      bench.SkipWithError("a cycle was found in a chain");
      break;
    }
  }
}
BENCHMARK(BM_CycleCheckOfChain)
    ->Arg(kWorkloads)
    ->Arg(kScaledWorkloads)
    ->Unit(benchmark::kMillisecond);

// The server core on a thread of its own, fed and read through its channels like the
// middleware does: started with version 1, every agent greeted, every instance running.
class RunningServer {
 public:
  explicit RunningServer(int workloads) {
    auto [to_sender, to_receiver] = common::make_channel<common::ToServer>(16);
    auto [from_sender, from_receiver] = common::make_channel<common::FromServer>(16);
    to_server_.emplace(std::move(to_sender));
    from_server_.emplace(std::move(from_receiver));
    core_.emplace(std::move(to_receiver), std::move(from_sender));
    thread_ = std::thread([this, workloads] {
      if (auto started = core_->start(full_request(workloads, 1)); !started) {
        fail(started.error());
      }
    });
    expect<common::UpdateWorkload>();
    for (int agent = 0; agent < kAgents; ++agent) {
      send(common::AgentHello{agent_name(agent)});
      expect<common::UpdateWorkloadState>();
      expect<common::ServerHello>();
    }
    running_ = running_states(LoadedServerState(workloads).server_state);
    send(common::UpdateWorkloadState{running_});
    expect<common::UpdateWorkloadState>();
  }

  ~RunningServer() {
    send(common::Stop{});
    thread_.join();
  }

  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  void send(common::ToServer message) {
    if (!to_server_->send(std::move(message))) fail("the server core is gone");
  }

  template <typename T>
  T expect() {
    auto message = from_server_->receive();
    if (!message || !std::holds_alternative<T>(*message)) fail("unexpected message");
    return std::get<T>(std::move(*message));
  }

  // What the agents reported: every instance Running.
  const std::vector<common::WorkloadState>& running() const { return running_; }

 private:
  std::optional<common::Sender<common::ToServer>> to_server_;
  std::optional<common::Receiver<common::FromServer>> from_server_;
  std::optional<KrondoServer> core_;
  std::thread thread_;
  std::vector<common::WorkloadState> running_;
};

// One running core per size, kept for all benchmarks: none of them changes its state.
RunningServer& running_server(int workloads) {
  logging_off();
  static std::map<int, std::unique_ptr<RunningServer>> servers;
  auto& server = servers[workloads];
  if (!server) server = std::make_unique<RunningServer>(workloads);
  return *server;
}

// The CPU time is the process's: the core does its work on its own thread. The report
// repeats the states the core has, like an agent's periodic report.
void BM_StateReportOfHundred(benchmark::State& bench) {
  RunningServer& server = running_server(static_cast<int>(bench.range(0)));
  const std::vector<common::WorkloadState> report(server.running().begin(),
                                                  server.running().begin() + kReportedStates);
  std::optional<common::UpdateWorkloadState> forwarded;
  for (auto _ : bench) {
    bench.PauseTiming();
    common::UpdateWorkloadState message{report};
    forwarded.reset();
    bench.ResumeTiming();
    server.send(std::move(message));
    forwarded = server.expect<common::UpdateWorkloadState>();
  }
  if (forwarded && forwarded->workload_states.size() != kReportedStates) {
    bench.SkipWithError("the report was not forwarded whole");
  }
}
BENCHMARK(BM_StateReportOfHundred)
    ->Arg(kWorkloads)
    ->Arg(kScaledWorkloads)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The agent gets the states of all other agents' instances and its own workloads.
void BM_AgentHello(benchmark::State& bench) {
  const int workloads = static_cast<int>(bench.range(0));
  RunningServer& server = running_server(workloads);
  std::optional<common::ServerHello> hello;
  std::optional<common::UpdateWorkloadState> states;
  for (auto _ : bench) {
    bench.PauseTiming();
    hello.reset();
    states.reset();
    bench.ResumeTiming();
    server.send(common::AgentHello{kGreetingAgent});
    states = server.expect<common::UpdateWorkloadState>();
    hello = server.expect<common::ServerHello>();
  }
  if (hello && hello->added_workloads.size() != static_cast<std::size_t>(workloads / kAgents)) {
    bench.SkipWithError("the hello does not carry the agent's workloads");
  }
}
BENCHMARK(BM_AgentHello)
    ->Arg(kWorkloads)
    ->Arg(kScaledWorkloads)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace krondo::server
