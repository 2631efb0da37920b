#pragma once

// A file that an agent mounts into a workload: a mount point and text or Base64 content.

#include <fmt/format.h>

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

struct Data {
  std::string data;
  bool operator==(const Data&) const = default;
};

// Binary content as Base64 text, stored and forwarded unchanged (never decoded here).
struct Base64Data {
  std::string base64_data;
  bool operator==(const Base64Data&) const = default;
};

using FileContent = std::variant<Data, Base64Data>;

struct File {
  std::string mount_point;
  FileContent file_content;

  // One mapping: `mountPoint`, then `data` or `binaryData`.
  yaml::Value to_yaml() const;
  static yaml::Result<File> from_yaml(const yaml::Value& value);

  krondix_base::File to_proto() const;
  static std::expected<File, std::string> from_proto(const krondix_base::File& message);

  bool operator==(const File&) const = default;
};

// Converts in order; the first file without content fails the whole list.
std::expected<std::vector<File>, std::string> files_from_proto(
    const google::protobuf::RepeatedPtrField<krondix_base::File>& messages);

}  // namespace krondo::common

// The content is shown by its size only: it may be large, and binary.
template <>
struct fmt::formatter<krondo::common::File> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::File& file, fmt::format_context& context) const {
    if (const auto* text = std::get_if<krondo::common::Data>(&file.file_content)) {
      return fmt::format_to(context.out(),
                            "File {{ mount_point: {:?}, file_content: Data({} bytes) }}",
                            file.mount_point, text->data.size());
    }
    return fmt::format_to(
        context.out(), "File {{ mount_point: {:?}, file_content: Base64Data({} bytes) }}",
        file.mount_point,
        std::get<krondo::common::Base64Data>(file.file_content).base64_data.size());
  }
};
