#pragma once

// Decoding of messages received from peers.
//
// Protobuf's own parser is lenient where the server must be strict: a field that arrives with
// the wrong wire type is silently moved to the unknown fields. So the bytes are first checked
// against the schema (wire types, UTF-8 strings, nesting depth), then parsed; unknown fields
// are skipped and not kept.

#include <google/protobuf/descriptor.h>

#include <expected>
#include <string>
#include <string_view>

namespace krondo::wire {

// Messages may be nested at most this many levels below the top-level message.
inline constexpr int kRecursionLimit = 100;

struct DecodeError {
  std::string message;
  std::string to_string() const { return message; }
  bool operator==(const DecodeError&) const = default;
};

struct SchemaCheck {
  bool has_unknown_fields = false;
};

// Checks that `bytes` encode a message of the given type: every known field with its declared
// wire type, every string field valid UTF-8, no message nested deeper than kRecursionLimit,
// nothing truncated. Fields with unknown numbers are skipped whatever their wire type.
std::expected<SchemaCheck, DecodeError> check_schema(std::string_view bytes,
                                                     const google::protobuf::Descriptor& type);

template <typename Message>
std::expected<Message, DecodeError> decode(std::string_view bytes) {
  auto checked = check_schema(bytes, *Message::descriptor());
  if (!checked) return std::unexpected(std::move(checked.error()));
  Message message;
  if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return std::unexpected(
        DecodeError{"invalid " + Message::descriptor()->full_name() + " message"});
  }
  if (checked->has_unknown_fields) message.DiscardUnknownFields();
  return message;
}

}  // namespace krondo::wire
