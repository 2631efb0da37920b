// The cost of the state tree on a large complete state: both forms converted to a tree and
// back, and the path operations that field masks and update masks perform on it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/src/objects/complete_state.h"
#include "common/src/state_manipulation/object.h"
#include "yaml/src/parse.h"

namespace krondo::common {
namespace {

constexpr int kWorkloads = 1000;
constexpr int kAgents = 50;

std::string agent_name(int index) {
  return "agent_" + std::to_string(index % kAgents);
}
std::string workload_name(int index) {
  return "workload_" + std::to_string(index);
}

// 64 hexadecimal digits that start with a letter, so that the YAML text reads them as a string.
std::string instance_id(int index) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(index));
  return std::string(60, "abcdef"[index % 6]) + digits;
}

// 1,000 workloads with tags, a dependency, access rules, config aliases and a file; one
// execution state per workload; 50 agents with load figures.
const CompleteState& large_state() {
  static const CompleteState state = [] {
    std::string text = "desiredState:\n  apiVersion: v0.1\n  workloads:\n";
    for (int i = 0; i < kWorkloads; ++i) {
      text += "    " + workload_name(i) + ":\n" + "      agent: " + agent_name(i) + "\n" +
              "      tags: [{key: owner, value: team_" + std::to_string(i % 7) + "}]\n" +
              "      dependencies: {" + workload_name((i + 1) % kWorkloads) +
              ": ADD_COND_RUNNING}\n" + "      restartPolicy: ON_FAILURE\n" +
              "      runtime: podman\n" +
              "      runtimeConfig: \"image: registry/app:" + std::to_string(i) +
              "\\ncommandOptions: [--net=host]\"\n" + "      controlInterfaceAccess:\n" +
              "        allowRules: [{type: StateRule, operation: Read, filterMask: "
              "[desiredState.workloads]}]\n" +
              "      configs: {cfg: shared}\n" +
              "      files: [{mountPoint: /etc/app.conf, data: \"port={{cfg.port}}\"}]\n";
    }
    text += "  configs:\n    shared: {port: '8080', hosts: [a, b, c]}\n";
    text += "workloadStates:\n";
    for (int agent = 0; agent < kAgents; ++agent) {
      text += "  " + agent_name(agent) + ":\n";
      for (int i = agent; i < kWorkloads; i += kAgents) {
        text += "    " + workload_name(i) + ":\n      " + instance_id(i) +
                ": {state: Running, subState: Ok, additionalInfo: ''}\n";
      }
    }
    text += "agents:\n";
    for (int agent = 0; agent < kAgents; ++agent) {
      text += "  " + agent_name(agent) +
              ": {cpu_usage: {cpu_usage: 42}, free_memory: "
              "{free_memory: 1000000}}\n";
    }
    auto value = yaml::parse(text);
    if (!value) {
      std::cerr << value.error().to_string() << "\n";
      std::abort();
    }
    auto read = CompleteState::from_yaml(*value);
    if (!read) {
      std::cerr << read.error().to_string() << "\n";
      std::abort();
    }
    return std::move(*read);
  }();
  return state;
}

const std::array<Path, 10>& mask_paths() {
  static const std::array<Path, 10> paths{
      Path("desiredState.apiVersion"),
      Path("desiredState.workloads.workload_0"),
      Path("desiredState.workloads.workload_500.agent"),
      Path("desiredState.workloads.workload_999.runtimeConfig"),
      Path("desiredState.workloads.workload_123.tags"),
      Path("desiredState.workloads.workload_321.restartPolicy"),
      Path("desiredState.configs.shared"),
      Path("workloadStates.agent_7"),
      Path("agents.agent_49"),
      Path("agents.agent_0.cpu_usage"),
  };
  return paths;
}

void BM_InternalStateToTree(benchmark::State& bench) {
  const CompleteState& state = large_state();
  for (auto _ : bench) benchmark::DoNotOptimize(Object::from_complete_state(state));
}
BENCHMARK(BM_InternalStateToTree)->Unit(benchmark::kMillisecond);

void BM_InternalStateFromTree(benchmark::State& bench) {
  const Object tree = Object::from_complete_state(large_state());
  for (auto _ : bench) {
    auto state = tree.to_complete_state();
    if (!state) bench.SkipWithError(state.error().c_str());
    benchmark::DoNotOptimize(state);
  }
}
BENCHMARK(BM_InternalStateFromTree)->Unit(benchmark::kMillisecond);

void BM_ControlApiStateToTree(benchmark::State& bench) {
  const krondix_base::CompleteState message = large_state().to_proto();
  for (auto _ : bench) benchmark::DoNotOptimize(Object::from_proto(message));
}
BENCHMARK(BM_ControlApiStateToTree)->Unit(benchmark::kMillisecond);

void BM_ControlApiStateFromTree(benchmark::State& bench) {
  const Object tree = Object::from_proto(large_state().to_proto());
  for (auto _ : bench) {
    auto message = tree.to_proto();
    if (!message) bench.SkipWithError(message.error().c_str());
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_ControlApiStateFromTree)->Unit(benchmark::kMillisecond);

// Ten lookups, as a field mask of ten entries does on the full tree.
void BM_GetTenMaskPaths(benchmark::State& bench) {
  const Object tree = Object::from_complete_state(large_state());
  for (auto _ : bench) {
    for (const Path& path : mask_paths()) benchmark::DoNotOptimize(tree.get(path));
  }
}
BENCHMARK(BM_GetTenMaskPaths)->Unit(benchmark::kMicrosecond);

// Ten replacements in the full tree, as an update mask of ten entries does; the values are
// prepared outside the loop, so the time is that of `set` alone.
void BM_SetTenMaskPaths(benchmark::State& bench) {
  Object tree = Object::from_complete_state(large_state());
  for (auto _ : bench) {
    for (const Path& path : mask_paths()) {
      auto done = tree.set(path, yaml::Value("replacement"));
      if (!done) bench.SkipWithError(done.error().c_str());
    }
  }
}
BENCHMARK(BM_SetTenMaskPaths)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace krondo::common
