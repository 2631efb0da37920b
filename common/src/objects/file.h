#pragma once

// A file that an agent mounts into a workload: a mount point and text or Base64 content.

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
