/*
 * Keeps the agents by name with their optional CPU and memory figures, and converts that map to
 * and from YAML, protobuf and a debug text form. Agents are added through entry, have their
 * figures replaced by update_resource_availability and are dropped by remove. The conversions keep
 * each figure's presence: an absent figure is null in YAML, an unset submessage in protobuf and
 * None in text.
 */
#include "common/src/objects/agent_map.h"

#include "yaml/src/read.h"

namespace krondo::common {

AgentAttributes& AgentMap::entry(std::string agent_name, AgentAttributes if_absent) {
  // try_emplace leaves an existing entry unchanged, so if_absent applies only to a new agent.
  return agents_.try_emplace(std::move(agent_name), std::move(if_absent)).first->second;
}

void AgentMap::update_resource_availability(AgentLoadStatus status) {
  auto found = agents_.find(status.agent_name);
  if (found == agents_.end()) return;
  // Both figures become present, even if one was absent before.
  found->second.cpu_usage = status.cpu_usage;
  found->second.free_memory = status.free_memory;
}

namespace {

yaml::Value attributes_to_yaml(const AgentAttributes& attributes) {
  // An absent figure keeps the default-constructed Value; a present one nests its number under the
  // same key, as in {cpu_usage: {cpu_usage: n}}.
  yaml::Value cpu;
  if (attributes.cpu_usage) {
    cpu = yaml::MappingBuilder(1)
              .add("cpu_usage", yaml::Value(yaml::Integer(attributes.cpu_usage->cpu_usage)))
              .build();
  }
  yaml::Value memory;
  if (attributes.free_memory) {
    memory =
        yaml::MappingBuilder(1)
            .add("free_memory", yaml::Value(yaml::Integer(attributes.free_memory->free_memory)))
            .build();
  }
  return yaml::MappingBuilder(2)
      .add("cpu_usage", std::move(cpu))
      .add("free_memory", std::move(memory))
      .build();
}

// A missing or null figure is absent.
template <class Figure, class Number>
yaml::Result<std::optional<Figure>> figure_from_yaml(
    const yaml::Value& value, std::string_view key,
    yaml::Result<Number> (*read)(const yaml::Value&)) {
  // A null value gives an empty optional; any other value must be a record holding the one
  // required key, whose number the given read function converts.
  if (value.is_null()) return std::optional<Figure>();
  Figure figure;
  // The record name is chosen from the key, matching the Figure that each of the two callers
  // passes.
  yaml::RecordReader record(value, key == "cpu_usage" ? "struct CpuUsage" : "struct FreeMemory");
  Number number{};
  record.required(key, number, read);
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  figure = Figure{number};
  return std::optional<Figure>(figure);
}

yaml::Result<AgentAttributes> attributes_from_yaml(const yaml::Value& value) {
  AgentAttributes attributes;
  yaml::RecordReader record(value, "struct AgentAttributes");
  // Both keys are optional, so a missing figure stays absent, and a present one goes through
  // figure_from_yaml.
  record
      .optional("cpu_usage", attributes.cpu_usage,
                [](const yaml::Value& v) {
                  return figure_from_yaml<CpuUsage, std::uint32_t>(v, "cpu_usage", yaml::read_u32);
                })
      .optional("free_memory", attributes.free_memory, [](const yaml::Value& v) {
        return figure_from_yaml<FreeMemory, std::uint64_t>(v, "free_memory", yaml::read_u64);
      });
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  return attributes;
}

}  // namespace

yaml::Value AgentMap::to_yaml() const {
  yaml::Mapping mapping;
  mapping.reserve(agents_.size());
  for (const auto& [name, attributes] : agents_) {
    mapping.insert_or_assign(name, attributes_to_yaml(attributes));
  }
  return yaml::Value(std::move(mapping));
}

yaml::Result<AgentMap> AgentMap::from_yaml(const yaml::Value& value) {
  auto agents = yaml::read_string_map<Map>(value, attributes_from_yaml);
  if (!agents) return std::unexpected(agents.error());
  AgentMap map;
  map.agents_ = std::move(*agents);
  return map;
}

std::optional<krondix_base::AgentMap> AgentMap::to_proto() const {
  // Returning nothing lets CompleteState::to_proto leave its agents field unset.
  if (agents_.empty()) return std::nullopt;
  krondix_base::AgentMap message;
  auto* agents = message.mutable_agents();
  for (const auto& [name, attributes] : agents_) {
    // operator[] creates the entry, so an agent with no figures still appears, with empty
    // attributes.
    krondix_base::AgentAttributes& out = (*agents)[name];
    if (attributes.cpu_usage)
      out.mutable_cpu_usage()->set_cpu_usage(attributes.cpu_usage->cpu_usage);
    if (attributes.free_memory) {
      out.mutable_free_memory()->set_free_memory(attributes.free_memory->free_memory);
    }
  }
  return message;
}

AgentMap AgentMap::from_proto(const krondix_base::AgentMap& message) {
  AgentMap map;
  for (const auto& [name, attributes] : message.agents()) {
    // Each agent gets an entry even without figures; only figures whose submessage is set become
    // present.
    AgentAttributes& out = map.agents_[name];
    if (attributes.has_cpu_usage()) out.cpu_usage = CpuUsage{attributes.cpu_usage().cpu_usage()};
    if (attributes.has_free_memory()) {
      out.free_memory = FreeMemory{attributes.free_memory().free_memory()};
    }
  }
  return map;
}

}  // namespace krondo::common

namespace {

// An absent figure reads None.
template <class Figure, class Member>
std::string optional_figure(const std::optional<Figure>& figure, Member Figure::*member) {
  return figure ? fmt::to_string((*figure).*member) : std::string("None");
}

}  // namespace

auto fmt::formatter<krondo::common::AgentMap>::format(const krondo::common::AgentMap& map,
                                                      fmt::format_context& context) const
    -> fmt::format_context::iterator {
  // An empty map gives "AgentMap {" then "}", which is "AgentMap {}". Otherwise each entry follows
  // a space or ", " and a space precedes the closing brace, as in AgentMap { "a": AgentAttributes
  // { cpu_usage: 5, free_memory: None } }.
  auto out = fmt::format_to(context.out(), "AgentMap {{");
  const char* separator = " ";
  for (const auto& [agent, attributes] : map.agents()) {
    out = fmt::format_to(
        out, "{}{:?}: AgentAttributes {{ cpu_usage: {}, free_memory: {} }}", separator, agent,
        optional_figure(attributes.cpu_usage, &krondo::common::CpuUsage::cpu_usage),
        optional_figure(attributes.free_memory, &krondo::common::FreeMemory::free_memory));
    separator = ", ";
  }
  return fmt::format_to(out, "{}}}", map.empty() ? "" : " ");
}
