/*
 * Converts a Tag to and from a YAML mapping with the keys `key` and `value`, and to its protobuf
 * message.
 */
#include "common/src/objects/tag.h"

#include "yaml/src/read.h"

namespace krondo::common {

yaml::Value Tag::to_yaml() const {
  return yaml::MappingBuilder(2)
      .add("key", yaml::Value(key))
      .add("value", yaml::Value(value))
      .build();
}

yaml::Result<Tag> Tag::from_yaml(const yaml::Value& value) {
  Tag tag;
  yaml::RecordReader record(value, "struct Tag");
  // A missing key leaves that field as the empty string; any reader error comes back from finish()
  // instead of the tag.
  record.optional("key", tag.key, yaml::read_string)
      .optional("value", tag.value, yaml::read_string);
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  return tag;
}

krondix_base::Tag Tag::to_proto() const {
  krondix_base::Tag message;
  message.set_key(key);
  message.set_value(value);
  return message;
}

}  // namespace krondo::common
