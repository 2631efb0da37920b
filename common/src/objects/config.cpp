/*
 * Converts a ConfigItem tree between its in-memory variant, YAML values and protobuf messages, and
 * renders it for debug output. Every conversion recurses through arrays and objects and dispatches
 * on the variant alternative held. In each writer, the last branch assumes Object because the two
 * checks before it have already ruled out string and array. YAML input is recognised only by node
 * shape, while protobuf input is recognised by which oneof case is set.
 */
#include "common/src/objects/config.h"

#include <fmt/ranges.h>

#include "yaml/src/read.h"

namespace krondo::common {

yaml::Value ConfigItem::to_yaml() const {
  if (const std::string* text = std::get_if<std::string>(&value)) return yaml::Value(*text);
  if (const Array* array = std::get_if<Array>(&value)) {
    yaml::Sequence sequence;
    sequence.reserve(array->size());
    for (const ConfigItem& element : *array) sequence.push_back(element.to_yaml());
    return yaml::Value(std::move(sequence));
  }
  yaml::Mapping mapping;
  // Neither string nor array matched, so this reads the Object alternative; std::get would throw
  // if the variant held something else.
  const Object& object = std::get<Object>(value);
  mapping.reserve(object.size());
  // Object is a std::map, so keys are visited in ascending order and the mapping never meets a
  // duplicate key.
  for (const auto& [key, element] : object) mapping.insert_or_assign(key, element.to_yaml());
  return yaml::Value(std::move(mapping));
}

yaml::Result<ConfigItem> ConfigItem::from_yaml(const yaml::Value& value) {
  // Any failure reports the same untagged mismatch at this value's mark, even when it happens deep
  // inside a nested child.
  auto mismatch = [&] {
    return std::unexpected(yaml::untagged_mismatch("ConfigItem", value.mark()));
  };
  if (const std::string* text = value.as_string()) return ConfigItem{*text};
  if (const yaml::Sequence* sequence = value.as_sequence()) {
    Array array;
    array.reserve(sequence->size());
    for (const yaml::Value& element : *sequence) {
      auto item = from_yaml(element);
      // The element's own error is dropped and replaced by the mismatch for the whole item, so the
      // reported mark is never the child's.
      if (!item) return mismatch();
      array.push_back(std::move(*item));
    }
    return ConfigItem{std::move(array)};
  }
  if (const yaml::Mapping* mapping = value.as_mapping()) {
    Object object;
    for (const yaml::MappingEntry& entry : *mapping) {
      const std::string* key = entry.key().as_string();
      // Keys must be string scalars; for example, a mapping with a numeric key fails the whole
      // item.
      if (key == nullptr) return mismatch();
      auto item = from_yaml(entry.value());
      if (!item) return mismatch();
      // If a YAML key repeats, insert_or_assign keeps its last value.
      object.insert_or_assign(*key, std::move(*item));
    }
    return ConfigItem{std::move(object)};
  }
  return mismatch();
}

krondix_base::ConfigItem ConfigItem::to_proto() const {
  krondix_base::ConfigItem message;
  if (const std::string* text = std::get_if<std::string>(&value)) {
    message.set_string(*text);
  } else if (const Array* array = std::get_if<Array>(&value)) {
    auto* values = message.mutable_array()->mutable_values();
    // RepeatedPtrField::Reserve takes an int, so the size is narrowed here.
    values->Reserve(static_cast<int>(array->size()));
    for (const ConfigItem& element : *array) *values->Add() = element.to_proto();
  } else {
    auto* fields = message.mutable_object()->mutable_fields();
    for (const auto& [key, element] : std::get<Object>(value)) (*fields)[key] = element.to_proto();
  }
  return message;
}

std::expected<ConfigItem, std::string> ConfigItem::from_proto(
    const krondix_base::ConfigItem& message) {
  switch (message.config_item_case()) {
    case krondix_base::ConfigItem::kString: return ConfigItem{message.string()};
    case krondix_base::ConfigItem::kArray: {
      Array array;
      array.reserve(static_cast<std::size_t>(message.array().values_size()));
      for (const krondix_base::ConfigItem& element : message.array().values()) {
        auto item = from_proto(element);
        if (!item) return std::unexpected(item.error());
        array.push_back(std::move(*item));
      }
      return ConfigItem{std::move(array)};
    }
    case krondix_base::ConfigItem::kObject: {
      Object object;
      for (const auto& [key, element] : message.object().fields()) {
        auto item = from_proto(element);
        if (!item) return std::unexpected(item.error());
        // Protobuf maps hold unique keys and Object sorts them itself, so the message's iteration
        // order does not matter.
        object.emplace(key, std::move(*item));
      }
      return ConfigItem{std::move(object)};
    }
    // An item with no oneof set leaves the switch and fails below; inside an array or object, that
    // error propagates up unchanged.
    case krondix_base::ConfigItem::CONFIG_ITEM_NOT_SET: break;
  }
  return std::unexpected("Value of ConfigItem is None");
}

}  // namespace krondo::common

auto fmt::formatter<krondo::common::ConfigItem>::format(const krondo::common::ConfigItem& item,
                                                        fmt::format_context& context) const
    -> fmt::format_context::iterator {
  using krondo::common::ConfigItem;
  if (const auto* text = std::get_if<std::string>(&item.value)) {
    // {:?} writes the string as a quoted, escaped literal, for example String("8080").
    return fmt::format_to(context.out(), "String({:?})", *text);
  }
  if (const auto* array = std::get_if<ConfigItem::Array>(&item.value)) {
    // fmt/ranges formats the vector and calls this formatter again for each element.
    return fmt::format_to(context.out(), "Array({})", *array);
  }
  return fmt::format_to(context.out(), "Object({})", std::get<ConfigItem::Object>(item.value));
}
