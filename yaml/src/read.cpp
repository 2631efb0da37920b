/*
 * Builds the reader's error values and reads strings, unsigned integers and records from a value
 * tree. describe names a value for messages, and both invalid_type and the range error in
 * read_unsigned use it. Each reader returns either the value or an Error that carries the node's
 * mark. RecordReader keeps a wrong-type error (from construction or a field) and the first missing
 * field separately, and finish reports them in that order.
 */
#include "yaml/src/read.h"

#include <limits>

#include "yaml/src/scalar.h"

namespace krondo::yaml {

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return *value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Integer: return "integer `" + value.as_integer()->to_string() + "`";
    case Value::Kind::Float: return "floating point `" + float_to_text(*value.as_float()) + "`";
    case Value::Kind::String: return "string \"" + *value.as_string() + "\"";
    case Value::Kind::Sequence: return "sequence";
    case Value::Kind::Mapping: return "map";
    case Value::Kind::Tagged: return "tagged value `" + value.as_tagged()->tag() + "`";
  }
  return "value";
}

Error invalid_type(const Value& value, std::string_view expected) {
  return {"invalid type: " + describe(value) + ", expected " + std::string(expected), value.mark()};
}

Error missing_field(std::string_view field, Mark mark) {
  return {"missing field `" + std::string(field) + "`", mark};
}

// Three or more names give "expected one of `A`, `B`, `C`". Two names are joined by "or", a single
// name is quoted alone, and none gives "there are no variants".
Error unknown_variant(std::string_view name, std::span<const std::string_view> allowed, Mark mark) {
  std::string message = "unknown variant `" + std::string(name) + "`, ";
  if (allowed.empty()) {
    message += "there are no variants";
  } else if (allowed.size() == 1) {
    message += "expected `" + std::string(allowed[0]) + "`";
  } else if (allowed.size() == 2) {
    message += "expected `" + std::string(allowed[0]) + "` or `" + std::string(allowed[1]) + "`";
  } else {
    message += "expected one of ";
    for (std::size_t i = 0; i < allowed.size(); ++i) {
      if (i > 0) message += ", ";
      message += "`" + std::string(allowed[i]) + "`";
    }
  }
  return {std::move(message), mark};
}

Error untagged_mismatch(std::string_view enum_name, Mark mark) {
  return {"data did not match any variant of untagged enum " + std::string(enum_name), mark};
}

Result<std::string> read_string(const Value& value) {
  if (const std::string* text = value.as_string()) return *text;
  return std::unexpected(invalid_type(value, "a string"));
}

namespace {
// An integer that to_u64 cannot give, or one above Unsigned's maximum, yields "invalid value"
// rather than "invalid type". For example, 4294967296 read as u32 gives "invalid value: integer
// `4294967296`, expected u32".
template <class Unsigned>
Result<Unsigned> read_unsigned(const Value& value, std::string_view name) {
  const Integer* integer = value.as_integer();
  if (integer == nullptr) return std::unexpected(invalid_type(value, name));
  auto number = integer->to_u64();
  if (!number || *number > std::numeric_limits<Unsigned>::max()) {
    return std::unexpected(Error{
        "invalid value: " + describe(value) + ", expected " + std::string(name), value.mark()});
  }
  return static_cast<Unsigned>(*number);
}
}  // namespace

Result<std::uint32_t> read_u32(const Value& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

Result<std::uint64_t> read_u64(const Value& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

// A value that is not a mapping records the type error at once. required and optional then return
// early because failed() is true.
RecordReader::RecordReader(const Value& value, std::string_view record_name)
    : mapping_(value.as_mapping()), mark_(value.mark()) {
  if (mapping_ == nullptr) error_ = invalid_type(value, record_name);
}

const Value* RecordReader::field(std::string_view key) const {
  return mapping_ == nullptr ? nullptr : mapping_->find(key);
}

// error_ is checked first, so a wrong record type or a bad field value wins over a missing field,
// whatever order the fields were asked for in.
Result<void> RecordReader::finish() const {
  if (error_) return std::unexpected(*error_);
  if (missing_) return std::unexpected(*missing_);
  return {};
}

}  // namespace krondo::yaml
