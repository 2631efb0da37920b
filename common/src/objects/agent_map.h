#pragma once

// The connected agents with the resource figures each last reported.

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

struct CpuUsage {
  std::uint32_t cpu_usage = 0;  // percent
  bool operator==(const CpuUsage&) const = default;
};

struct FreeMemory {
  std::uint64_t free_memory = 0;  // bytes
  bool operator==(const FreeMemory&) const = default;
};

struct AgentAttributes {
  std::optional<CpuUsage> cpu_usage;
  std::optional<FreeMemory> free_memory;

  // A newly greeted agent: both figures present and zero.
  static AgentAttributes greeted() { return {CpuUsage{}, FreeMemory{}}; }

  bool operator==(const AgentAttributes&) const = default;
};

struct AgentLoadStatus {
  std::string agent_name;
  CpuUsage cpu_usage;
  FreeMemory free_memory;

  bool operator==(const AgentLoadStatus&) const = default;
};

class AgentMap {
 public:
  using Map = std::map<std::string, AgentAttributes>;

  // The agent's attributes, inserting `if_absent` when the agent is not in the map yet.
  AgentAttributes& entry(std::string agent_name,
                         AgentAttributes if_absent = AgentAttributes::greeted());
  bool contains_key(const std::string& agent_name) const { return agents_.contains(agent_name); }
  void remove(const std::string& agent_name) { agents_.erase(agent_name); }
  // Sets both figures of a known agent; the figures of unknown agents are dropped.
  void update_resource_availability(AgentLoadStatus status);

  const Map& agents() const { return agents_; }
  bool empty() const { return agents_.empty(); }

  // Snake-case keys: agent name -> {cpu_usage: {cpu_usage: n}, free_memory: {free_memory: n}};
  // an absent figure is null.
  yaml::Value to_yaml() const;
  static yaml::Result<AgentMap> from_yaml(const yaml::Value& value);

  // None for an empty map: the message is then left out.
  std::optional<krondix_base::AgentMap> to_proto() const;
  static AgentMap from_proto(const krondix_base::AgentMap& message);

  bool operator==(const AgentMap&) const = default;

 private:
  Map agents_;
};

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::AgentMap> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::AgentMap& value, fmt::format_context& context) const
      -> fmt::format_context::iterator;
};
