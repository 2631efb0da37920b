#pragma once

// The name of one running instance of a workload: agent, workload and a config hash, so that a
// changed runtime configuration gives a new instance.

#include <fmt/format.h>

#include <concepts>
#include <string>
#include <string_view>

#include "krondix_base.pb.h"

namespace krondo::common {

// Lowercase hexadecimal SHA-256 digest of the text's bytes (64 characters).
std::string hash_config(std::string_view text);

// Anything that yields a config hash.
template <class T>
concept ConfigHash = requires(const T& value) {
  { value.hash_config() } -> std::convertible_to<std::string>;
};

struct WorkloadInstanceName {
  std::string agent_name;
  std::string workload_name;
  std::string id;

  static WorkloadInstanceName create(std::string agent_name, std::string workload_name,
                                     std::string id) {
    return {std::move(agent_name), std::move(workload_name), std::move(id)};
  }

  // "{workload_name}.{id}.{agent_name}"
  std::string to_string() const;

  krondix_base::WorkloadInstanceName to_proto() const;
  static WorkloadInstanceName from_proto(const krondix_base::WorkloadInstanceName& message);

  bool operator==(const WorkloadInstanceName&) const = default;
  auto operator<=>(const WorkloadInstanceName&) const = default;
};

// Collects the parts of an instance name; parts not given stay empty.
class WorkloadInstanceNameBuilder {
 public:
  WorkloadInstanceNameBuilder& agent_name(std::string value) {
    name_.agent_name = std::move(value);
    return *this;
  }
  WorkloadInstanceNameBuilder& workload_name(std::string value) {
    name_.workload_name = std::move(value);
    return *this;
  }
  WorkloadInstanceNameBuilder& id(std::string value) {
    name_.id = std::move(value);
    return *this;
  }
  // Sets the id to the config hash of the runtime configuration text.
  WorkloadInstanceNameBuilder& config(std::string_view runtime_config) {
    name_.id = hash_config(runtime_config);
    return *this;
  }
  WorkloadInstanceName build() const { return name_; }

 private:
  WorkloadInstanceName name_;
};

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::WorkloadInstanceName> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::WorkloadInstanceName& name,
              fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(name.to_string(), context);
  }
};
