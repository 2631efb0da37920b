#pragma once

// A YAML value tree with value semantics: null, boolean, integer, float, string, sequence,
// insertion-ordered mapping and tagged value. Copies are deep; nothing is shared. Every node
// may carry the position where it stood in its source text, for error messages.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace krondo::yaml {

// Where a node stood in its source text. Lines and columns count from 1; 0 means unknown.
struct Mark {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  bool known() const { return line != 0; }
  bool operator==(const Mark&) const = default;
};

struct Null {
  bool operator==(const Null&) const = default;
};

// A YAML integer of any sign and a magnitude of up to 64 bits, so that both the whole signed
// and the whole unsigned 64-bit range can be told apart without loss.
class Integer {
 public:
  Integer(std::int64_t value)  // NOLINT: implicit on purpose
      : negative_(value < 0),
        magnitude_(value < 0 ? ~static_cast<std::uint64_t>(value) + 1
                             : static_cast<std::uint64_t>(value)) {}
  Integer(std::uint64_t value) : negative_(false), magnitude_(value) {}    // NOLINT
  Integer(int value) : Integer(static_cast<std::int64_t>(value)) {}        // NOLINT
  Integer(unsigned value) : Integer(static_cast<std::uint64_t>(value)) {}  // NOLINT

  // A negative integer of the given magnitude (0 gives 0); magnitudes above 2^63 are clamped.
  static Integer negative(std::uint64_t magnitude);

  bool is_negative() const { return negative_; }
  std::optional<std::int64_t> to_i64() const;
  std::optional<std::uint64_t> to_u64() const;
  std::string to_string() const;

  bool operator==(const Integer&) const = default;

 private:
  bool negative_;
  std::uint64_t magnitude_;
};

class Value;
class MappingEntry;

// A mapping that keeps its entries in insertion order. Keys are unique (compared as values,
// positions ignored); replacing the value of an existing key keeps the key's position. Lookup
// of string keys is hashed once the mapping grows beyond a few entries.
class Mapping {
 public:
  using iterator = std::vector<MappingEntry>::iterator;
  using const_iterator = std::vector<MappingEntry>::const_iterator;

  Mapping();
  Mapping(const Mapping&);
  Mapping(Mapping&&) noexcept;
  Mapping& operator=(const Mapping&);
  Mapping& operator=(Mapping&&) noexcept;
  ~Mapping();

  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t capacity);

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  // The value stored under the key, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Lookup by a key of any kind (strings included).
  const Value* find_key(const Value& key) const;
  Value* find_key(const Value& key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Stores the value under the key; an existing key keeps its position and gets the new value.
  Value& insert_or_assign(std::string_view key, Value value);
  Value& insert_or_assign_key(Value key, Value value);

  // Appends the entry unless the key exists; then nothing changes and `inserted` is false.
  struct InsertResult {
    Value* value;
    bool inserted;
  };
  InsertResult try_insert(Value key, Value value);

  // Removes the key's entry, keeping the order of the others. Returns whether it was there.
  bool erase(std::string_view key);
  bool erase_key(const Value& key);

  // Order-insensitive: equal when both hold the same keys with equal values.
  friend bool operator==(const Mapping& left, const Mapping& right);

 private:
  std::optional<std::size_t> position_of(const Value& key) const;
  std::optional<std::size_t> position_of(std::string_view key) const;
  void index_entry(std::size_t position);
  void rebuild_index();

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using Index = std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>>;

  std::vector<MappingEntry> entries_;
  // Positions of the string keys; only kept once the mapping is larger than a linear scan.
  std::unique_ptr<Index> index_;
};

using Sequence = std::vector<Value>;

// A node with an explicit tag that is not one of the core schema's (for example `!secret`).
class Tagged {
 public:
  Tagged(std::string tag, Value value);
  Tagged(const Tagged&);
  Tagged(Tagged&&) noexcept = default;
  Tagged& operator=(const Tagged&);
  Tagged& operator=(Tagged&&) noexcept = default;
  ~Tagged();

  const std::string& tag() const { return tag_; }
  const Value& value() const { return *value_; }
  Value& value() { return *value_; }

  friend bool operator==(const Tagged& left, const Tagged& right);

 private:
  std::string tag_;
  std::unique_ptr<Value> value_;
};

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Float, String, Sequence, Mapping, Tagged };

  Value() = default;
  Value(Null) {}                                                // NOLINT
  Value(bool value) : data_(value) {}                           // NOLINT
  Value(Integer value) : data_(value) {}                        // NOLINT
  Value(double value) : data_(value) {}                         // NOLINT
  Value(std::string value) : data_(std::move(value)) {}         // NOLINT
  Value(std::string_view value) : data_(std::string(value)) {}  // NOLINT
  Value(const char* value) : data_(std::string(value)) {}       // NOLINT
  Value(Sequence value) : data_(std::move(value)) {}            // NOLINT
  Value(Mapping value) : data_(std::move(value)) {}             // NOLINT
  Value(Tagged value) : data_(std::move(value)) {}              // NOLINT

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_sequence() const { return kind() == Kind::Sequence; }
  bool is_mapping() const { return kind() == Kind::Mapping; }

  // Typed access: nullptr when the value is of another kind.
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const Integer* as_integer() const { return std::get_if<Integer>(&data_); }
  const double* as_float() const { return std::get_if<double>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  std::string* as_string() { return std::get_if<std::string>(&data_); }
  const Sequence* as_sequence() const { return std::get_if<Sequence>(&data_); }
  Sequence* as_sequence() { return std::get_if<Sequence>(&data_); }
  const Mapping* as_mapping() const { return std::get_if<Mapping>(&data_); }
  Mapping* as_mapping() { return std::get_if<Mapping>(&data_); }
  const Tagged* as_tagged() const { return std::get_if<Tagged>(&data_); }
  Tagged* as_tagged() { return std::get_if<Tagged>(&data_); }

  const Mark& mark() const { return mark_; }
  Value& set_mark(Mark mark) {
    mark_ = mark;
    return *this;
  }

  // Structural equality; positions are ignored.
  friend bool operator==(const Value& left, const Value& right) {
    return left.data_ == right.data_;
  }

 private:
  std::variant<Null, bool, Integer, double, std::string, Sequence, Mapping, Tagged> data_;
  Mark mark_;
};

class MappingEntry {
 public:
  MappingEntry(Value key, Value value) : key_(std::move(key)), value_(std::move(value)) {}

  // The key is read-only: changing it would break the mapping's uniqueness and index.
  const Value& key() const { return key_; }
  const Value& value() const { return value_; }
  Value& value() { return value_; }

 private:
  friend class Mapping;
  Value key_;
  Value value_;
};

}  // namespace krondo::yaml
