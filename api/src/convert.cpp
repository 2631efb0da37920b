/*
 * Converts control-API config items to YAML values and back, recursing through arrays and objects.
 * The reverse direction fills a single ConfigItem in place through fill_from_yaml and stops at the
 * first node that has no config form. config_item_from_yaml hands out the item only when the whole
 * tree has converted.
 */
#include "api/src/convert.h"

namespace krondo::api {

yaml::Value config_item_to_yaml(const krondix_base::ConfigItem& item) {
  switch (item.config_item_case()) {
    case krondix_base::ConfigItem::kString: return yaml::Value(item.string());
    // Elements are converted recursively and keep their order. An empty array still yields an
    // empty sequence, which keeps it apart from the null that an unset item gives.
    case krondix_base::ConfigItem::kArray: {
      yaml::Sequence sequence;
      sequence.reserve(static_cast<std::size_t>(item.array().values_size()));
      for (const krondix_base::ConfigItem& element : item.array().values()) {
        sequence.push_back(config_item_to_yaml(element));
      }
      return yaml::Value(std::move(sequence));
    }
    case krondix_base::ConfigItem::kObject: {
      yaml::Mapping mapping;
      mapping.reserve(item.object().fields_size());
      for (const auto& [key, field] : item.object().fields()) {
        mapping.insert_or_assign(key, config_item_to_yaml(field));
      }
      return yaml::Value(std::move(mapping));
    }
    case krondix_base::ConfigItem::CONFIG_ITEM_NOT_SET: break;
  }
  return yaml::Value();
}

namespace {

// Fills `item` in place so that nested values are built where they end up, without copies.
std::expected<void, std::string> fill_from_yaml(const yaml::Value& value,
                                                krondix_base::ConfigItem& item) {
  switch (value.kind()) {
    // Null clears the item and leaves no member set, which config_item_to_yaml maps back to null.
    case yaml::Value::Kind::Null: item.Clear(); return {};
    case yaml::Value::Kind::Bool: return std::unexpected("Bool not supported");
    case yaml::Value::Kind::Integer:
    case yaml::Value::Kind::Float: return std::unexpected("Number not supported");
    case yaml::Value::Kind::String: item.set_string(*value.as_string()); return {};
    case yaml::Value::Kind::Sequence: {
      // mutable_array marks the item as an array before any element is added, so `[]` yields an
      // empty array rather than an unset item.
      krondix_base::ConfigArray* array = item.mutable_array();
      for (const yaml::Value& element : *value.as_sequence()) {
        // The first failing element ends the whole conversion, and the elements after it are not
        // looked at.
        if (auto filled = fill_from_yaml(element, *array->add_values()); !filled) return filled;
      }
      return {};
    }
    case yaml::Value::Kind::Mapping: {
      auto* fields = item.mutable_object()->mutable_fields();
      for (const yaml::MappingEntry& entry : *value.as_mapping()) {
        const std::string* key = entry.key().as_string();
        if (key == nullptr) return std::unexpected("Key is not a string");
        krondix_base::ConfigItem& field = (*fields)[*key];
        // Clearing the looked-up field means that when a mapping repeats a key, the later entry
        // replaces the earlier one instead of merging with it.
        field.Clear();
        if (auto filled = fill_from_yaml(entry.value(), field); !filled) return filled;
      }
      return {};
    }
    case yaml::Value::Kind::Tagged: return std::unexpected("Tagged not supported");
  }
  return std::unexpected("Tagged not supported");
}

}  // namespace

std::expected<krondix_base::ConfigItem, std::string> config_item_from_yaml(
    const yaml::Value& value) {
  krondix_base::ConfigItem item;
  // On failure the partly filled item is dropped and only the error text is passed on.
  if (auto filled = fill_from_yaml(value, item); !filled) return std::unexpected(filled.error());
  return item;
}

}  // namespace krondo::api
