/*
 * Declares Tag, a key/value label, with YAML and protobuf conversions and a debug formatter.
 * from_proto copies both strings straight from the message and cannot fail.
 */
#pragma once

// A free key/value label of a workload.

#include <fmt/format.h>

#include <string>

#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

struct Tag {
  std::string key;
  std::string value;

  yaml::Value to_yaml() const;
  // Both keys may be left out (empty).
  static yaml::Result<Tag> from_yaml(const yaml::Value& value);

  krondix_base::Tag to_proto() const;
  static Tag from_proto(const krondix_base::Tag& message) {
    return {message.key(), message.value()};
  }

  bool operator==(const Tag&) const = default;
};

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::Tag> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::Tag& tag, fmt::format_context& context) const {
    // The `{:?}` specifiers print each string quoted and escaped, so an empty key shows as ""
    // rather than vanishing from the line.
    return fmt::format_to(context.out(), "Tag {{ key: {:?}, value: {:?} }}", tag.key, tag.value);
  }
};
