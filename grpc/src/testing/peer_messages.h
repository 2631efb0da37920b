#pragma once

// The first messages that agents and clients send, for tests and the load tool's simulated
// peers.

#include <cstddef>
#include <string>

#include "grpc_api.pb.h"

namespace krondo::testing {

inline constexpr const char* kProtocolVersion = "0.6.0-pre";

inline grpc_api::ToServer agent_hello(const std::string& name,
                                      const std::string& version = kProtocolVersion) {
  grpc_api::ToServer message;
  message.mutable_agent_hello()->set_agent_name(name);
  message.mutable_agent_hello()->set_protocol_version(version);
  return message;
}

inline grpc_api::ToServer commander_hello(const std::string& version = kProtocolVersion) {
  grpc_api::ToServer message;
  message.mutable_commander_hello()->set_protocol_version(version);
  return message;
}

// A load status whose agent name fills the serialized message up to exactly `bytes` bytes
// (for sizes where the name's length prefix keeps its width, such as around 4 MiB).
inline grpc_api::ToServer load_status_of_size(std::size_t bytes) {
  grpc_api::ToServer message;
  message.mutable_agent_load_status()->set_agent_name(std::string(bytes, 'x'));
  const std::size_t overhead = message.ByteSizeLong() - bytes;
  message.mutable_agent_load_status()->set_agent_name(std::string(bytes - overhead, 'x'));
  return message;
}

}  // namespace krondo::testing
