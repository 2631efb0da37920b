/*
 * Converts a mounted file between a YAML mapping and the protobuf message. The content is a
 * variant: text goes under `data`, Base64 text under `binaryData`, and each reader picks the
 * alternative from the key or oneof case that is present.
 */
#include "common/src/objects/file.h"

#include "yaml/src/read.h"

namespace krondo::common {

yaml::Value File::to_yaml() const {
  yaml::MappingBuilder mapping(2);
  mapping.add("mountPoint", yaml::Value(mount_point));
  if (const Data* text = std::get_if<Data>(&file_content)) {
    mapping.add("data", yaml::Value(text->data));
  } else {
    mapping.add("binaryData", yaml::Value(std::get<Base64Data>(file_content).base64_data));
  }
  return mapping.build();
}

yaml::Result<File> File::from_yaml(const yaml::Value& value) {
  File file;
  yaml::RecordReader record(value, "struct File");
  record.required("mountPoint", file.mount_point, yaml::read_string);
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  // The content is recognised by its key; `data` wins when both are given.
  for (std::string_view key : {"data", "binaryData"}) {
    const yaml::Value* content = record.field(key);
    if (content == nullptr) continue;
    auto text = yaml::read_string(*content);
    // A `data` value that is not a string is skipped, so a string under `binaryData` can still be
    // taken; when neither gives a string the error is a mismatch at the whole mapping's position.
    if (!text) continue;
    if (key == "data") {
      file.file_content = Data{std::move(*text)};
    } else {
      file.file_content = Base64Data{std::move(*text)};
    }
    return file;
  }
  return std::unexpected(yaml::untagged_mismatch("FileContent", value.mark()));
}

krondix_base::File File::to_proto() const {
  krondix_base::File message;
  message.set_mount_point(mount_point);
  if (const Data* text = std::get_if<Data>(&file_content)) {
    message.set_data(text->data);
  } else {
    message.set_binary_data(std::get<Base64Data>(file_content).base64_data);
  }
  return message;
}

std::expected<File, std::string> File::from_proto(const krondix_base::File& message) {
  switch (message.file_content_case()) {
    case krondix_base::File::kData: return File{message.mount_point(), Data{message.data()}};
    case krondix_base::File::kBinaryData:
      return File{message.mount_point(), Base64Data{message.binary_data()}};
    // A message with neither content field falls through to the error, so a converted file always
    // has content.
    case krondix_base::File::FILE_CONTENT_NOT_SET: break;
  }
  return std::unexpected("Missing field 'fileContent'");
}

std::expected<std::vector<File>, std::string> files_from_proto(
    const google::protobuf::RepeatedPtrField<krondix_base::File>& messages) {
  std::vector<File> files;
  files.reserve(static_cast<std::size_t>(messages.size()));
  for (const krondix_base::File& message : messages) {
    auto file = File::from_proto(message);
    // The first failing file aborts the whole list with its message; files converted before it are
    // discarded.
    if (!file) return std::unexpected(file.error());
    files.push_back(std::move(*file));
  }
  return files;
}

}  // namespace krondo::common
