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
#include <optional>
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
#include "server/src/krondo_server/server_state.h"

namespace krondo::server {
namespace {

constexpr int kWorkloads = 1000;
constexpr int kAgents = 20;
constexpr int kReportedStates = 100;
constexpr const char* kMaskedWorkload = "workload_0500";
constexpr const char* kGreetingAgent = "agent_07";

void logging_off() { log::init(log::LogFilter::parse("off"), log::ColorMode::Never); }

[[noreturn]] void fail(const std::string& reason) {
  std::cerr << "server_core_bench: " << reason << "\n";
  std::abort();
}

std::string workload_name(int index) { return fmt::format("workload_{:04}", index); }
std::string agent_name(int index) { return fmt::format("agent_{:02}", index % kAgents); }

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

common::State make_state(int version) {
  std::string text = "apiVersion: v0.1\nworkloads:\n";
  for (int i = 0; i < kWorkloads; ++i) text += workload_manifest(i, version);
  text += "configs:\n  common: {registry: registry.example, log_level: info}\n";
  for (int agent = 0; agent < kAgents; ++agent) {
    text += fmt::format("  net_{}: {{port: '{}', hosts: [a, b]}}\n", agent_name(agent),
                        8000 + agent);
  }
  auto state = common::State::from_yaml_text(text);
  if (!state) fail(state.error());
  return std::move(*state);
}

// Versions 1 and 2 of the desired state.
const common::State& desired_state(int version) {
  static const common::State first = make_state(1);
  static const common::State second = make_state(2);
  return version == 1 ? first : second;
}

common::CompleteState complete(common::State desired) {
  return common::CompleteState{std::move(desired), {}, {}};
}

// A request that holds only the masked workload, in the given version.
common::CompleteState masked_request(int version) {
  const common::State& full = desired_state(version);
  common::State desired;
  desired.api_version = full.api_version;
  desired.workloads.emplace(kMaskedWorkload, full.workloads.at(kMaskedWorkload));
  return complete(std::move(desired));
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

  LoadedServerState() {
    if (!server_state.update(complete(desired_state(1)), {})) fail("the state was rejected");
    for (int agent = 0; agent < kAgents; ++agent) server_state.agents().entry(agent_name(agent));
    workload_states.process_new_states(running_states(server_state));
  }
};

template <typename Check>
void run_update(benchmark::State& bench, ServerState& server_state,
                common::CompleteState (*make_request)(int version),
                const std::vector<std::string>& mask, bool alternate, Check check) {
  int version = 1;
  for (auto _ : bench) {
    bench.PauseTiming();
    if (alternate) version = 3 - version;
    common::CompleteState request = make_request(version);
    bench.ResumeTiming();
    auto outcome = server_state.update(std::move(request), mask);
    if (!outcome) {
      bench.SkipWithError(outcome.error().to_string().c_str());
      return;
    }
    if (!check(*outcome)) {
      bench.SkipWithError("unexpected outcome");
      return;
    }
    bench.PauseTiming();
    outcome = NothingToDo{};  // its destruction is not the update's cost
    bench.ResumeTiming();
  }
}

common::CompleteState full_request(int version) { return complete(desired_state(version)); }

bool changes(const UpdateOutcome& outcome, std::size_t count) {
  const auto* lists = std::get_if<AddedDeletedWorkloads>(&outcome);
  return lists != nullptr && lists->added.size() == count && lists->deleted.size() == count;
}

void BM_UpdateNothingChanged(benchmark::State& bench) {
  logging_off();
  LoadedServerState loaded;
  run_update(bench, loaded.server_state, full_request, {}, false, [](const UpdateOutcome& outcome) {
    return std::holds_alternative<NothingToDo>(outcome);
  });
}
BENCHMARK(BM_UpdateNothingChanged)->Unit(benchmark::kMillisecond);

void BM_UpdateOneWorkloadByMask(benchmark::State& bench) {
  logging_off();
  LoadedServerState loaded;
  const std::vector<std::string> mask{std::string("desiredState.workloads.") + kMaskedWorkload};
  run_update(bench, loaded.server_state, masked_request, mask, true,
             [](const UpdateOutcome& outcome) { return changes(outcome, 1); });
}
BENCHMARK(BM_UpdateOneWorkloadByMask)->Unit(benchmark::kMillisecond);

void BM_UpdateReplaceEverything(benchmark::State& bench) {
  logging_off();
  LoadedServerState loaded;
  run_update(bench, loaded.server_state, full_request, {}, true,
             [](const UpdateOutcome& outcome) { return changes(outcome, kWorkloads); });
}
BENCHMARK(BM_UpdateReplaceEverything)->Unit(benchmark::kMillisecond);

void run_query(benchmark::State& bench, const std::vector<std::string>& mask) {
  logging_off();
  const LoadedServerState loaded;
  for (auto _ : bench) {
    auto answer = loaded.server_state.get_complete_state_by_field_mask(
        common::CompleteStateRequest{mask}, loaded.workload_states);
    if (!answer) {
      bench.SkipWithError(answer.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_CompleteStateQuery(benchmark::State& bench) { run_query(bench, {}); }
BENCHMARK(BM_CompleteStateQuery)->Unit(benchmark::kMillisecond);

void BM_CompleteStateQueryThreePaths(benchmark::State& bench) {
  run_query(bench, {std::string("desiredState.workloads.") + kMaskedWorkload,
                    std::string("workloadStates.") + kGreetingAgent,
                    std::string("agents.") + kGreetingAgent});
}
BENCHMARK(BM_CompleteStateQueryThreePaths)->Unit(benchmark::kMillisecond);

// The server core on a thread of its own, fed and read through its channels like the
// middleware does: started with version 1, every agent greeted, every instance running.
class RunningServer {
 public:
  RunningServer() {
    auto [to_sender, to_receiver] = common::make_channel<common::ToServer>(16);
    auto [from_sender, from_receiver] = common::make_channel<common::FromServer>(16);
    to_server_.emplace(std::move(to_sender));
    from_server_.emplace(std::move(from_receiver));
    core_.emplace(std::move(to_receiver), std::move(from_sender));
    thread_ = std::thread([this] {
      if (auto started = core_->start(complete(desired_state(1))); !started) fail(started.error());
    });
    expect<common::UpdateWorkload>();
    for (int agent = 0; agent < kAgents; ++agent) {
      send(common::AgentHello{agent_name(agent)});
      expect<common::UpdateWorkloadState>();
      expect<common::ServerHello>();
    }
    send(common::UpdateWorkloadState{all_running()});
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

  // What the agents report: every instance of the running state Running.
  static std::vector<common::WorkloadState> all_running() {
    ServerState server_state;
    if (!server_state.update(complete(desired_state(1)), {})) fail("the state was rejected");
    return running_states(server_state);
  }

 private:
  std::optional<common::Sender<common::ToServer>> to_server_;
  std::optional<common::Receiver<common::FromServer>> from_server_;
  std::optional<KrondoServer> core_;
  std::thread thread_;
};

RunningServer& running_server() {
  logging_off();
  static RunningServer server;
  return server;
}

// Both threads' CPU time counts: the core's work is done on its own thread.
void BM_StateReportOfHundred(benchmark::State& bench) {
  RunningServer& server = running_server();
  std::vector<common::WorkloadState> report = RunningServer::all_running();
  report.resize(kReportedStates);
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
BENCHMARK(BM_StateReportOfHundred)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_AgentHelloOfFifty(benchmark::State& bench) {
  RunningServer& server = running_server();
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
  if (hello && hello->added_workloads.size() != kWorkloads / kAgents) {
    bench.SkipWithError("the hello does not carry the agent's workloads");
  }
}
BENCHMARK(BM_AgentHelloOfFifty)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace krondo::server
