/*
 * Holds a YAML value tree so that a complete state can be read and edited by Path and then read
 * back as a state. The factories build the tree from a state or from a control-API message. The
 * to_ methods run the matching reader over the current tree, so edits made in between must leave a
 * tree that reader accepts. get walks mappings by key and sequences by index, while set and remove
 * walk mappings only.
 */
#include "common/src/state_manipulation/object.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "api/src/complete_state_yaml.h"

namespace krondo::common {

namespace {

// A sequence index: decimal digits with an optional plus sign, as the usual unsigned parsers
// take them; anything else (a minus sign, blanks, overflow) is no index.
std::optional<std::size_t> parse_index(std::string_view text) {
  // Drops one leading plus, so "+1" reads as 1; a second plus or a minus is left to from_chars,
  // which rejects both for an unsigned type.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::size_t index = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, index);
  // The empty check catches both "" and a lone "+"; ptr != end rejects trailing text such as "1x",
  // and the error check rejects an overflow such as 99999999999999999999999.
  if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
  return index;
}

}  // namespace

Object::Object() : data_(yaml::Mapping()) {}

Object Object::from_complete_state(const CompleteState& state) {
  return Object(state.to_yaml());
}

Object Object::from_proto(const krondix_base::CompleteState& message) {
  return Object(api::complete_state_to_yaml(message));
}

std::expected<CompleteState, std::string> Object::to_complete_state() const {
  auto state = CompleteState::from_yaml(data_);
  if (!state) return std::unexpected(state.error().to_string());
  return std::move(*state);
}

std::expected<krondix_base::CompleteState, std::string> Object::to_proto() const {
  auto message = api::complete_state_from_yaml(data_);
  if (!message) return std::unexpected(message.error().to_string());
  return std::move(*message);
}

const yaml::Value* Object::get(const Path& path) const {
  const yaml::Value* current = &data_;
  for (const std::string& part : path.parts()) {
    // A sequence needs an in-range index: with two tags, 0, 1 and +1 reach an entry, but 2 gives
    // nullptr.
    if (const yaml::Sequence* sequence = current->as_sequence()) {
      auto index = parse_index(part);
      if (!index || *index >= sequence->size()) return nullptr;
      current = &(*sequence)[*index];
    } else if (const yaml::Mapping* mapping = current->as_mapping()) {
      current = mapping->find(part);
      if (current == nullptr) return nullptr;
    } else {
      // Scalars and null have no children, so any part left over addresses nothing.
      return nullptr;
    }
  }
  return current;
}

std::expected<void, std::string> Object::set(const Path& path, yaml::Value value) {
  if (path.empty()) return std::unexpected("The given path is empty");
  yaml::Mapping* current = data_.as_mapping();
  if (current == nullptr) return std::unexpected("The root of the object is not a mapping");
  const std::vector<std::string>& parts = path.parts();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    yaml::Value* next = current->find(parts[i]);
    // A missing key on the way gets an empty mapping, and the returned reference is the stored
    // value, so the walk goes on inside it.
    if (next == nullptr) next = &current->insert_or_assign(parts[i], yaml::Mapping());
    current = next->as_mapping();
    if (current == nullptr) return std::unexpected("object is not a mapping");
  }
  current->insert_or_assign(parts.back(), std::move(value));
  return {};
}

std::expected<void, std::string> Object::remove(const Path& path) {
  auto split = path.split_last();
  if (!split) return std::unexpected(std::move(split.error()));
  const auto& [parent_path, last] = *split;
  yaml::Value* current = &data_;
  for (const std::string& part : parent_path.parts()) {
    yaml::Mapping* mapping = current->as_mapping();
    // A non-mapping or a missing key ends the walk with null, which the parent check below reports
    // without touching the tree.
    current = mapping == nullptr ? nullptr : mapping->find(part);
    if (current == nullptr) break;
  }
  yaml::Mapping* parent = current == nullptr ? nullptr : current->as_mapping();
  if (parent == nullptr) return std::unexpected(parent_path.debug_string() + " is not mapping");
  parent->erase(last);
  return {};
}

}  // namespace krondo::common
