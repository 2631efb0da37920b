#pragma once

// Typed reading of records from a value tree, with the reader messages users see:
//   "missing field `{field}`", "unknown variant `{name}`, expected one of `A`, `B`, `C`",
//   "invalid type: integer `8080`, expected a string",
//   "data did not match any variant of untagged enum {Name}".
// Errors carry the position of the node they concern (duplicate keys are refused by `parse`).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::yaml {

// How a value is named in a wrong-type message: "integer `8080`", "string \"abc\"", "null",
// "boolean `true`", "floating point `1.5`", "sequence", "map", "tagged value `!x`".
std::string describe(const Value& value);

Error invalid_type(const Value& value, std::string_view expected);
Error missing_field(std::string_view field, Mark mark);
Error unknown_variant(std::string_view name, std::span<const std::string_view> allowed, Mark mark);
Error untagged_mismatch(std::string_view enum_name, Mark mark);

Result<std::string> read_string(const Value& value);
Result<std::uint32_t> read_u32(const Value& value);
Result<std::uint64_t> read_u64(const Value& value);

template <class E>
struct EnumName {
  std::string_view name;
  E value;
};

// Reads an enumeration given by name (a string equal to one of `names`).
template <class E, std::size_t N>
Result<E> read_enum(const Value& value, std::string_view enum_name,
                    const std::array<EnumName<E>, N>& names) {
  const std::string* text = value.as_string();
  if (text == nullptr)
    return std::unexpected(invalid_type(value, "enum " + std::string(enum_name)));
  for (const EnumName<E>& entry : names) {
    if (entry.name == *text) return entry.value;
  }
  std::array<std::string_view, N> allowed;
  for (std::size_t i = 0; i < N; ++i) allowed[i] = names[i].name;
  return std::unexpected(unknown_variant(*text, allowed, value.mark()));
}

// The name of an enumeration value, for writing.
template <class E, std::size_t N>
std::string_view enum_name(E value, const std::array<EnumName<E>, N>& names) {
  for (const EnumName<E>& entry : names) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

template <class Read>
using ReadType = typename std::invoke_result_t<Read, const Value&>::value_type;

// A sequence whose elements are read with `read`; null reads as an empty sequence.
template <class Read>
Result<std::vector<ReadType<Read>>> read_sequence(const Value& value, Read read) {
  std::vector<ReadType<Read>> result;
  if (value.is_null()) return result;
  const Sequence* sequence = value.as_sequence();
  if (sequence == nullptr) return std::unexpected(invalid_type(value, "a sequence"));
  result.reserve(sequence->size());
  for (const Value& element : *sequence) {
    auto item = read(element);
    if (!item) return std::unexpected(std::move(item.error()));
    result.push_back(std::move(*item));
  }
  return result;
}

// A mapping with string keys into `Map` (any map from std::string), values read with `read`;
// null reads as an empty map.
template <class Map, class Read>
Result<Map> read_string_map(const Value& value, Read read) {
  Map result;
  if (value.is_null()) return result;
  const Mapping* mapping = value.as_mapping();
  if (mapping == nullptr) return std::unexpected(invalid_type(value, "a map"));
  for (const MappingEntry& entry : *mapping) {
    const std::string* key = entry.key().as_string();
    if (key == nullptr) return std::unexpected(invalid_type(entry.key(), "a string"));
    auto item = read(entry.value());
    if (!item) return std::unexpected(std::move(item.error()));
    result.insert_or_assign(*key, std::move(*item));
  }
  return result;
}

// Reads the fields of one record from a mapping. Unknown keys are ignored. The first error of a
// present field wins over a missing field, as the fields are taken in the order they are asked
// for; `finish` returns the outcome.
//
//   RecordReader record(value, "struct Tag");
//   record.optional("key", tag.key, read_string).optional("value", tag.value, read_string);
//   if (auto done = record.finish(); !done) return std::unexpected(done.error());
class RecordReader {
 public:
  RecordReader(const Value& value, std::string_view record_name);

  // The value under the key, or nullptr (also when the record failed already).
  const Value* field(std::string_view key) const;

  template <class T, class Read>
  RecordReader& required(std::string_view key, T& out, Read read) {
    if (failed()) return *this;
    const Value* value = field(key);
    if (value == nullptr) {
      if (!missing_) missing_ = missing_field(key, mark_);
      return *this;
    }
    return assign(*value, out, read);
  }

  template <class T, class Read>
  RecordReader& optional(std::string_view key, T& out, Read read) {
    if (failed()) return *this;
    if (const Value* value = field(key)) assign(*value, out, read);
    return *this;
  }

  // Records an error found by the caller (for example a cross-field rule).
  void fail(Error error) {
    if (!error_) error_ = std::move(error);
  }

  bool failed() const { return error_.has_value(); }
  Mark mark() const { return mark_; }
  Result<void> finish() const;

 private:
  template <class T, class Read>
  RecordReader& assign(const Value& value, T& out, Read read) {
    auto result = read(value);
    if (!result) {
      fail(std::move(result.error()));
    } else {
      out = std::move(*result);
    }
    return *this;
  }

  const Mapping* mapping_ = nullptr;
  Mark mark_;
  std::optional<Error> error_;
  std::optional<Error> missing_;
};

// Helpers for building mappings in a fixed key order when writing records.
class MappingBuilder {
 public:
  explicit MappingBuilder(std::size_t expected_size = 0) { mapping_.reserve(expected_size); }
  MappingBuilder& add(std::string_view key, Value value) {
    mapping_.insert_or_assign(key, std::move(value));
    return *this;
  }
  // Hands the mapping over; the builder is empty afterwards.
  Value build() { return Value(std::move(mapping_)); }

 private:
  Mapping mapping_;
};

}  // namespace krondo::yaml
