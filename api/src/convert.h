#pragma once

// The natural YAML form of a control-API config value: a string stays a string, an array is a
// sequence, an object a mapping, and an absent value (no member set) is null.

#include <expected>
#include <string>

#include "krondix_base.pb.h"
#include "yaml/src/value.h"

namespace krondo::api {

// Never fails. Object entries come in the message map's iteration order.
yaml::Value config_item_to_yaml(const krondix_base::ConfigItem& item);

// Fails with "Bool not supported", "Number not supported", "Key is not a string" or
// "Tagged not supported" for the first node, in document order, that has no config form.
std::expected<krondix_base::ConfigItem, std::string> config_item_from_yaml(
    const yaml::Value& value);

}  // namespace krondo::api
