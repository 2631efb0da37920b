#pragma once

// The generic state tree on which field masks and update masks work: a YAML value tree read,
// replaced and deleted by `Path`. A complete state becomes a tree in one of two forms: its own
// YAML form (update masks) or the YAML form of the control-API message (query field masks).

#include <expected>
#include <string>
#include <utility>

#include "common/src/objects/complete_state.h"
#include "common/src/state_manipulation/path.h"
#include "krondix_base.pb.h"
#include "yaml/src/value.h"

namespace krondo::common {

class Object {
 public:
  // An empty mapping.
  Object();
  explicit Object(yaml::Value data) : data_(std::move(data)) {}

  // The tree of the complete state's own YAML form. Cannot fail: the tree is built directly.
  static Object from_complete_state(const CompleteState& state);
  // The tree of the control-API message's YAML form. Cannot fail.
  static Object from_proto(const krondix_base::CompleteState& message);

  // Reads the tree as a complete state: missing keys take their defaults, unknown keys are
  // ignored; the error is the reader's message.
  std::expected<CompleteState, std::string> to_complete_state() const;
  // Reads the tree as a control-API complete state; the error is the reader's message.
  std::expected<krondix_base::CompleteState, std::string> to_proto() const;

  // The value at the path, or nullptr. Mappings are entered by key and sequences by decimal
  // index; the empty path gives the root.
  const yaml::Value* get(const Path& path) const;

  // Stores the value at the path, replacing what was there and creating the missing mappings on
  // the way. Errors: "The given path is empty", "The root of the object is not a mapping",
  // "object is not a mapping" (a value on the way is not a mapping; sequences are not entered).
  // Mappings created before such a failure stay in the tree.
  std::expected<void, std::string> set(const Path& path, yaml::Value value);

  // Deletes the entry at the path; a missing last key is a success. Errors: "The given path is
  // empty", and "{parent path} is not mapping" when the way to the parent is missing or the
  // parent is not a mapping. The tree is unchanged on failure.
  std::expected<void, std::string> remove(const Path& path);

  const yaml::Value& data() const { return data_; }
  yaml::Value& data() { return data_; }
  // Hands the tree over; the object holds null afterwards.
  yaml::Value take() && { return std::exchange(data_, yaml::Value()); }

  bool operator==(const Object&) const = default;

 private:
  yaml::Value data_;
};

}  // namespace krondo::common
