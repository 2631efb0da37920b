// The state model on a desired state of 1,000 workloads: its YAML text read and written, its
// control-API message made and read, and its debug rendering in log records.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <utility>

#include "common/src/commands.h"
#include "common/src/logging/log.h"
#include "common/src/objects/state.h"
#include "yaml/src/emit.h"
#include "yaml/src/parse.h"

namespace {

using krondo::common::AddCondition;
using krondo::common::ConfigItem;
using krondo::common::State;
using krondo::common::StoredWorkloadSpec;

// Workloads are assigned to agents by index modulo kAgents, so each of the 20 agents gets 50 of
// the 1,000 workloads.
constexpr int kWorkloads = 1000;
constexpr int kAgents = 20;
constexpr std::size_t kRuntimeConfigBytes = 500;

// Zero-pads to four digits and wraps at kWorkloads, so 7 gives workload_0007 and 1001 gives
// workload_0001. The wrap lets the last workloads depend on the first ones.
std::string workload_name(int index) {
  return fmt::format("workload_{:04}", index % kWorkloads);
}

// A runtime configuration of exactly kRuntimeConfigBytes, different for every workload.
std::string runtime_config(int index) {
  // The loop appends six-character option entries until the text is within two bytes of the limit.
  // The resize cuts it to 498 bytes, possibly through an entry, and the closing "]\n" brings it to
  // exactly 500.
  std::string text = fmt::format("image: registry.example/app-{}:1.0\ncommandOptions: [", index);
  while (text.size() + 2 < kRuntimeConfigBytes) text += "\"-e\", ";
  text.resize(kRuntimeConfigBytes - 2);
  text += "]\n";
  return text;
}

// Workload i runs on agent i mod 20 and depends on i+1 running and i+2 succeeded, wrapping at
// 1,000. Its alias port maps to the single web_port config item, which its file's template refers
// to.
State make_state() {
  State state;
  state.configs.emplace("web_port", ConfigItem{"8080"});
  for (int i = 0; i < kWorkloads; ++i) {
    StoredWorkloadSpec spec;
    spec.agent = fmt::format("agent_{}", i % kAgents);
    spec.tags = {{"owner", "team_a"}, {"index", std::to_string(i)}};
    spec.dependencies = {{workload_name(i + 1), AddCondition::AddCondRunning},
                         {workload_name(i + 2), AddCondition::AddCondSucceeded}};
    spec.runtime = "podman";
    spec.runtime_config = runtime_config(i);
    spec.configs = {{"port", "web_port"}};
    spec.files = {{"/etc/app/settings.conf", krondo::common::Data{"port={{port}}\n"}}};
    state.workloads.emplace(workload_name(i), std::move(spec));
  }
  return state;
}

// Built once on first use; each benchmark fetches it before its timed loop, so building it is
// never timed.
const State& large_state() {
  static const State state = make_state();
  return state;
}

// The YAML text of the same state, rendered once and reused by the reading benchmarks.
const std::string& large_state_text() {
  static const std::string text = *krondo::yaml::to_text(large_state().to_yaml());
  return text;
}

void BM_StateYamlRead(benchmark::State& state) {
  const std::string& text = large_state_text();
  for (auto _ : state) benchmark::DoNotOptimize(State::from_yaml_text(text));
  // Bytes processed are iterations times the text size, so the report shows read throughput per
  // second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StateYamlRead)->Unit(benchmark::kMillisecond);

// The two halves of reading: text to value tree, and value tree to records.
void BM_StateYamlParseOnly(benchmark::State& state) {
  const std::string& text = large_state_text();
  for (auto _ : state) benchmark::DoNotOptimize(krondo::yaml::parse(text));
}
BENCHMARK(BM_StateYamlParseOnly)->Unit(benchmark::kMillisecond);

void BM_StateFromYamlValue(benchmark::State& state) {
  // Parsed once outside the loop, so only the conversion from value tree to State is timed.
  const krondo::yaml::Value value = *krondo::yaml::parse(large_state_text());
  for (auto _ : state) benchmark::DoNotOptimize(State::from_yaml(value));
}
BENCHMARK(BM_StateFromYamlValue)->Unit(benchmark::kMillisecond);

void BM_StateYamlWrite(benchmark::State& state) {
  const State& desired = large_state();
  for (auto _ : state) benchmark::DoNotOptimize(krondo::yaml::to_text(desired.to_yaml()));
}
BENCHMARK(BM_StateYamlWrite)->Unit(benchmark::kMillisecond);

void BM_StateToProto(benchmark::State& state) {
  const State& desired = large_state();
  for (auto _ : state) benchmark::DoNotOptimize(desired.to_proto());
}
BENCHMARK(BM_StateToProto)->Unit(benchmark::kMillisecond);

void BM_StateFromProto(benchmark::State& state) {
  // The message is made once before the loop, so only from_proto is timed.
  const krondix_base::State message = large_state().to_proto();
  for (auto _ : state) benchmark::DoNotOptimize(State::from_proto(message));
}
BENCHMARK(BM_StateFromProto)->Unit(benchmark::kMillisecond);

// Wraps a copy of the large state as the desired state of an update request under a fixed request
// id.
krondo::common::ToServer large_update_request() {
  krondo::common::UpdateStateRequest update;
  update.state.desired_state = large_state();
  return krondo::common::Request{"cli-conn-1@1", std::move(update)};
}

// What a DEBUG record of the update request costs when only INFO is written: no rendering.
void BM_UpdateRequestDebugRecordFiltered(benchmark::State& state) {
  // The filter is set to info before the loop, so the debug call below is filtered out. The
  // benchmark keeps the default nanosecond unit.
  krondo::log::init(krondo::log::LogFilter::parse("info"), krondo::log::ColorMode::Never);
  const krondo::common::ToServer message = large_update_request();
  for (auto _ : state) {
    krondo::log::debug("krondod::krondo_server", "Received UpdateState. State '{}'", message);
  }
}
BENCHMARK(BM_UpdateRequestDebugRecordFiltered);

// And what its rendering costs when the record is written.
void BM_UpdateRequestRendering(benchmark::State& state) {
  const krondo::common::ToServer message = large_update_request();
  // Formats the whole request into a new string each iteration, the work a written DEBUG record
  // would add.
  for (auto _ : state) benchmark::DoNotOptimize(fmt::format("{}", message));
}
BENCHMARK(BM_UpdateRequestRendering)->Unit(benchmark::kMillisecond);

}  // namespace
