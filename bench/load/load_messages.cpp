/*
 * Builds the protobuf messages and YAML that the load peers exchange with the server. These are
 * tagged probe state reports, plus the parser that reads their sequence numbers back from
 * forwarded messages. It also builds desired states of numbered workloads, the matching startup
 * manifest, and the update requests that replace them. workload_state and startup_manifest share
 * the same name, agent and runtime config helpers, so for the same arguments they describe
 * identical workloads.
 */
#include "bench/load/load_messages.h"

#include <fmt/format.h>

#include <charconv>

namespace krondo::load {
namespace {

constexpr std::string_view kTagPrefix = "load ";
constexpr std::size_t kTagPrefixLength = kTagPrefix.size();

std::string workload_name(std::size_t index) {
  // Zero-padded to four digits, so index 13 gives "w0013" and names sort in index order up to
  // 9999.
  return fmt::format("w{:04}", index);
}

// The variant ends up as the image tag, so it is the only part of a workload that changes between
// variants.
std::string runtime_config(std::size_t index, char variant) {
  return fmt::format("image: registry.local/load/{}:{}", workload_name(index), variant);
}

}  // namespace

std::string workload_agent_name(std::size_t index) {
  return fmt::format("load_agent_{}", index);
}

grpc_api::ToServer tagged_report(const std::string& agent, std::uint64_t sequence) {
  grpc_api::ToServer message;
  auto* state = message.mutable_update_workload_state()->add_workload_states();
  state->mutable_instance_name()->set_workload_name("probe");
  state->mutable_instance_name()->set_agent_name(agent);
  state->mutable_instance_name()->set_id("probe");
  state->mutable_execution_state()->set_running(krondix_base::RUNNING_OK);
  // Sequence 42 gives "load 42", which report_tag parses back to 42.
  state->mutable_execution_state()->set_additional_info(fmt::format("{}{}", kTagPrefix, sequence));
  return message;
}

std::optional<std::uint64_t> report_tag(const grpc_api::FromServer& message) {
  if (!message.has_update_workload_state()) return std::nullopt;
  const auto& states = message.update_workload_state().workload_states();
  if (states.empty()) return std::nullopt;
  const std::string& info = states[0].execution_state().additional_info();
  // Only the first workload state of a message is inspected.
  if (!std::string_view(info).starts_with(kTagPrefix)) return std::nullopt;
  std::uint64_t sequence = 0;
  const char* end = info.data() + info.size();
  const auto [parsed, error] = std::from_chars(info.data() + kTagPrefixLength, end, sequence);
  // from_chars for an unsigned value rejects a sign, missing digits and overflow, and the end
  // check rejects trailing text, so "load -1", "load " and "load 12x" all give nothing.
  if (error != std::errc() || parsed != end) return std::nullopt;
  return sequence;
}

krondix_base::State workload_state(std::size_t count, std::size_t agents, char variant) {
  krondix_base::State state;
  state.set_api_version(kApiVersion);
  auto& workloads = *state.mutable_workloads()->mutable_workloads();
  for (std::size_t i = 0; i < count; ++i) {
    auto& workload = workloads[workload_name(i)];
    // Workloads go round robin: with 10 agents, workload 13 goes to load_agent_3.
    workload.set_agent(workload_agent_name(i % agents));
    workload.set_runtime("podman");
    workload.set_runtime_config(runtime_config(i, variant));
  }
  return state;
}

std::string startup_manifest(std::size_t count, std::size_t agents, char variant) {
  std::string text = fmt::format("apiVersion: {}\nworkloads:\n", kApiVersion);
  for (std::size_t i = 0; i < count; ++i) {
    // runtimeConfig is quoted because its value holds ": ", which would otherwise start a nested
    // YAML mapping.
    text +=
        fmt::format("  {}:\n    agent: {}\n    runtime: podman\n    runtimeConfig: \"{}\"\n",
                    workload_name(i), workload_agent_name(i % agents), runtime_config(i, variant));
  }
  return text;
}

grpc_api::ToServer replace_workloads_request(const std::string& request_id,
                                             const krondix_base::State& state, bool masked) {
  grpc_api::ToServer message;
  auto* request = message.mutable_request();
  request->set_request_id(request_id);
  auto* update = request->mutable_update_state_request();
  // Unmasked requests carry no mask entry at all.
  if (masked) update->add_update_mask("desiredState.workloads");
  *update->mutable_new_state()->mutable_desired_state() = state;
  return message;
}

}  // namespace krondo::load
