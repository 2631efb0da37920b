#pragma once

// A configuration value that workload templates may refer to: a string, an array or an object.

#include <fmt/format.h>

#include <expected>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

struct ConfigItem {
  using Array = std::vector<ConfigItem>;
  using Object = std::map<std::string, ConfigItem>;

  std::variant<std::string, Array, Object> value;

  // No tag in YAML: a string scalar, a sequence or a mapping; object keys in ascending order.
  yaml::Value to_yaml() const;
  // Recognised by shape; anything else (numbers, booleans, null, ...) fails with
  // "data did not match any variant of untagged enum ConfigItem".
  static yaml::Result<ConfigItem> from_yaml(const yaml::Value& value);

  krondix_base::ConfigItem to_proto() const;
  // Fails with "Value of ConfigItem is None" for an item, at any depth, with no value.
  static std::expected<ConfigItem, std::string> from_proto(const krondix_base::ConfigItem& message);

  bool operator==(const ConfigItem&) const = default;
};

}  // namespace krondo::common

// Debug rendering for log lines: String("x"), Array([...]) or Object({"key": ...}).
template <>
struct fmt::formatter<krondo::common::ConfigItem> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::ConfigItem& value, fmt::format_context& context) const
      -> fmt::format_context::iterator;
};
