#pragma once

// What a workload may read and write through its agent's control interface. The server stores
// and forwards these rules; it does not evaluate them.

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

enum class ReadWriteEnum { Nothing, Read, Write, ReadWrite };

// "Nothing", "Read", "Write", "ReadWrite".
std::string_view to_string(ReadWriteEnum operation);

struct StateRule {
  ReadWriteEnum operation = ReadWriteEnum::Nothing;
  std::vector<std::string> filter_mask;

  bool operator==(const StateRule&) const = default;
};

// A tagged variant with, so far, one kind.
using AccessRightsRule = std::variant<StateRule>;

struct ControlInterfaceAccess {
  std::vector<AccessRightsRule> allow_rules;
  std::vector<AccessRightsRule> deny_rules;

  bool empty() const { return allow_rules.empty() && deny_rules.empty(); }

  yaml::Value to_yaml() const;
  static yaml::Result<ControlInterfaceAccess> from_yaml(const yaml::Value& value);

  // None when there are no rules at all: the message is then left out.
  std::optional<krondix_base::ControlInterfaceAccess> to_proto() const;
  static std::expected<ControlInterfaceAccess, std::string> from_proto(
      const krondix_base::ControlInterfaceAccess& message);

  bool operator==(const ControlInterfaceAccess&) const = default;
};

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::ControlInterfaceAccess> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::ControlInterfaceAccess& access,
              fmt::format_context& context) const -> fmt::format_context::iterator;
};
