#pragma once

// Test helper: the first messages that agents and clients send.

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

}  // namespace krondo::testing
