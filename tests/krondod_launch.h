#pragma once

// Test helper: starting the built krondod (KRONDOD_BINARY, set by the test target) the way the
// process and end-to-end tests do.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace krondo::testing {

// A manifest with one workload, nginx, on agent_A.
inline constexpr const char* kNginxManifest = R"(apiVersion: v0.1
workloads:
  nginx:
    agent: agent_A
    runtime: podman
    runtimeConfig: "image: nginx"
)";

// Starts krondod with its records in plain text; the test's own environment never points it
// at certificates or insecure mode by accident.
inline std::unique_ptr<ChildProcess> start_krondod(
    const std::vector<std::string>& arguments,
    std::map<std::string, std::string> environment = {}) {
  for (const char* name :
       {"KRONDOD_INSECURE", "KRONDOD_CA_PEM", "KRONDOD_CRT_PEM", "KRONDOD_KEY_PEM"}) {
    environment.try_emplace(name, "");
  }
  environment.try_emplace("KRONDOD_LOG_STYLE", "never");
  return std::make_unique<ChildProcess>(KRONDOD_BINARY, arguments, environment);
}

inline std::string free_loopback_address() { return "127.0.0.1:" + std::to_string(free_port()); }

}  // namespace krondo::testing
