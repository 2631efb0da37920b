#pragma once

// A field path of the state tree: the segments that field masks and update masks name, written
// as one text with a period between each two segments (`desiredState.workloads.nginx.agent`).

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krondo::common {

class Path {
 public:
  // The path without segments; it addresses the root of a tree.
  Path() = default;
  // Splits at every period and keeps empty segments ("a..b" gives "a", "", "b"); the empty
  // text gives no segments. There is no escaping, so a key holding a period has no path.
  explicit Path(std::string_view text);
  explicit Path(std::vector<std::string> parts) : parts_(std::move(parts)) {}

  const std::vector<std::string>& parts() const { return parts_; }
  bool empty() const { return parts_.empty(); }

  // The segments joined with periods.
  std::string to_string() const;
  // The rendering used inside error texts: Path { parts: ["a", "b"] }.
  std::string debug_string() const;

  // The path of all segments but the last, and the last segment.
  // Fails with "The given path is empty" for a path without segments.
  std::expected<std::pair<Path, std::string>, std::string> split_last() const;

  bool operator==(const Path&) const = default;

 private:
  std::vector<std::string> parts_;
};

}  // namespace krondo::common
