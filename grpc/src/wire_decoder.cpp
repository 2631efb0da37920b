/*
 * Walks protobuf wire-format bytes against a message Descriptor without building a message, to
 * reject malformed or mistyped input and to note whether the bytes carry field numbers the type
 * does not declare. check_schema builds a SchemaChecker on the bytes, and run calls check_message.
 * check_message reads each key, compares its wire type with the one the field's declared type
 * uses, reads the payload, and recurses into message fields with a depth count. Groups are skipped
 * by skip_group to their matching end key. The first failure is returned as a DecodeError;
 * otherwise the SchemaCheck collected in result_ is returned.
 */
#include "grpc/src/wire_decoder.h"

#include <cstdint>
#include <optional>

#include "common/src/utf8.h"

namespace krondo::wire {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// The three low bits of each field key. Values 6 and 7 fall to the invalid-wire-type error.
enum WireType : std::uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

// The wire type a field of this declared type is written with. A packed repeated field differs
// from it, and the caller allows for that.
std::optional<WireType> declared_wire_type(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_UINT32:
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_SINT32:
    case FieldDescriptor::TYPE_SINT64:
    case FieldDescriptor::TYPE_BOOL:
    case FieldDescriptor::TYPE_ENUM: return kVarint;
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
    case FieldDescriptor::TYPE_DOUBLE: return kFixed64;
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
    case FieldDescriptor::TYPE_FLOAT: return kFixed32;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE: return kLengthDelimited;
    case FieldDescriptor::TYPE_GROUP: return kStartGroup;
  }
  // Reached for a type value outside the listed cases.
  return std::nullopt;
}

// result_ is filled during the whole walk, nested messages included.
class SchemaChecker {
 public:
  explicit SchemaChecker(std::string_view bytes) : data_(bytes) {}

  std::expected<SchemaCheck, DecodeError> run(const Descriptor& type) {
    if (auto ok = check_message(data_, type, 0); !ok) return std::unexpected(ok.error());
    return result_;
  }

 private:
  using Status = std::expected<void, DecodeError>;

  static std::unexpected<DecodeError> fail(std::string message) {
    return std::unexpected(DecodeError{std::move(message)});
  }

  // Base-128 varint, low group first: the bytes 0xAC 0x02 give 0x2C | (0x02 << 7) = 300. At most
  // ten bytes are read; running out of input, or a tenth byte with the continuation bit set,
  // returns false.
  static bool read_varint(std::string_view& in, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (in.empty()) return false;
      const auto byte = static_cast<unsigned char>(in.front());
      in.remove_prefix(1);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

  // Fails without consuming anything when fewer than count bytes remain.
  static bool skip(std::string_view& in, std::size_t count) {
    if (in.size() < count) return false;
    in.remove_prefix(count);
    return true;
  }

  // Reads the payload of one field of the given wire type; a length-delimited payload is
  // returned in `payload`. Groups are skipped to their matching end.
  Status read_payload(std::string_view& in, std::uint32_t wire_type, std::uint32_t number,
                      std::string_view& payload, int depth) {
    std::uint64_t value = 0;
    switch (wire_type) {
      case kVarint:
        if (!read_varint(in, value)) return fail("truncated or invalid varint");
        return {};
      case kFixed64:
        if (!skip(in, 8)) return fail("truncated message");
        return {};
      case kFixed32:
        if (!skip(in, 4)) return fail("truncated message");
        return {};
      case kLengthDelimited:
        if (!read_varint(in, value)) return fail("truncated or invalid length");
        // A length larger than what remains means the message was cut off. The payload is a view
        // into the input, not a copy.
        if (value > in.size()) return fail("truncated message");
        payload = in.substr(0, value);
        in.remove_prefix(value);
        return {};
      // Each group goes one level deeper, so nested groups count toward the recursion limit.
      case kStartGroup: return skip_group(in, number, depth + 1);
      default: return fail("invalid wire type " + std::to_string(wire_type));
    }
  }

  // Fields inside the group are read and discarded until an end-group key with the group's own
  // number. Any other end-group number, or running out of input, fails.
  Status skip_group(std::string_view& in, std::uint32_t number, int depth) {
    if (depth > kRecursionLimit) return fail("recursion limit reached");
    while (true) {
      std::uint64_t tag = 0;
      if (!read_varint(in, tag)) return fail("unterminated group");
      // A key holds the field number above three bits of wire type, so key 0x0A is field 1,
      // length-delimited.
      const auto wire_type = static_cast<std::uint32_t>(tag & 7);
      const auto field_number = static_cast<std::uint32_t>(tag >> 3);
      if (wire_type == kEndGroup) {
        if (field_number != number) return fail("mismatched end of group");
        return {};
      }
      std::string_view payload;
      if (auto ok = read_payload(in, wire_type, field_number, payload, depth); !ok) return ok;
    }
  }

  Status check_message(std::string_view in, const Descriptor& type, int depth) {
    while (!in.empty()) {
      std::uint64_t tag = 0;
      // Keys above 32 bits are refused before being split.
      if (!read_varint(in, tag) || tag > UINT32_MAX) return fail("invalid field key");
      const auto wire_type = static_cast<std::uint32_t>(tag & 7);
      const auto number = static_cast<std::uint32_t>(tag >> 3);
      // Field number 0 is never valid in the wire format.
      if (number == 0) return fail("invalid field number 0");
      // An end-group key may only appear inside a group, where skip_group consumes it.
      if (wire_type == kEndGroup) return fail("unexpected end of group");

      const FieldDescriptor* field = type.FindFieldByNumber(static_cast<int>(number));
      // Unknown numbers are not an error. Their payload is still read to keep the position, and
      // they are only reported in the result.
      if (field == nullptr) result_.has_unknown_fields = true;
      if (field != nullptr) {
        // A repeated scalar field may arrive packed as one length-delimited payload, which its
        // declared wire type alone would reject.
        const bool packed = field->is_packable() && wire_type == kLengthDelimited;
        if (declared_wire_type(*field) != wire_type && !packed) {
          return fail("wrong wire type for field '" + field->full_name() + "'");
        }
      }

      std::string_view payload;
      if (auto ok = read_payload(in, wire_type, number, payload, depth); !ok) return ok;
      if (field == nullptr) continue;
      // UTF-8 is enforced only for string fields of proto3 files; bytes fields and proto2 strings
      // pass as they are.
      if (field->type() == FieldDescriptor::TYPE_STRING &&
          field->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO3 &&
          !common::is_valid_utf8(payload)) {
        return fail("invalid UTF-8 data in string field '" + field->full_name() + "'");
      }
      if (field->type() == FieldDescriptor::TYPE_MESSAGE) {
        // The depth is checked before recursing, so deeply nested input fails with this error
        // rather than recursing without bound.
        if (depth + 1 > kRecursionLimit) return fail("recursion limit reached");
        if (auto ok = check_message(payload, *field->message_type(), depth + 1); !ok) return ok;
      }
    }
    return {};
  }

  // A view only: the bytes passed in must stay alive while the checker runs, as they do within
  // check_schema's call.
  std::string_view data_;
  SchemaCheck result_;
};

}  // namespace

// The checker lives only for this call.
std::expected<SchemaCheck, DecodeError> check_schema(std::string_view bytes,
                                                     const Descriptor& type) {
  return SchemaChecker(bytes).run(type);
}

}  // namespace krondo::wire
