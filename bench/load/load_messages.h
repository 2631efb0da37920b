#pragma once

// The messages the simulated peers send and the desired states they apply.

#include <cstdint>
#include <optional>
#include <string>

#include "grpc_api.pb.h"

namespace krondo::load {

inline constexpr const char* kApiVersion = "v0.1";

// The name of the agent `index` of those that run the measured workloads.
std::string workload_agent_name(std::size_t index);

// A state report of `agent` about its probe workload, tagged with `sequence` so that receivers
// can tell it from every other state they get.
grpc_api::ToServer tagged_report(const std::string& agent, std::uint64_t sequence);
// The tag of a forwarded report, or nothing when the message is not one of ours.
std::optional<std::uint64_t> report_tag(const grpc_api::FromServer& message);

// `count` workloads spread evenly over `agents` agents. The two variants differ in every
// workload's runtime config, so switching between them replaces every workload.
krondix_base::State workload_state(std::size_t count, std::size_t agents, char variant);
// The same state as a startup manifest.
std::string startup_manifest(std::size_t count, std::size_t agents, char variant);
// A client's request that replaces all workloads with `state`: with the update mask
// "desiredState.workloads" (`masked`), as a command-line client sends it, or with an empty mask,
// which replaces the whole desired state at once.
grpc_api::ToServer replace_workloads_request(const std::string& request_id,
                                             const krondix_base::State& state, bool masked);

}  // namespace krondo::load
