#pragma once

// Test helper: protobuf wire bytes built by hand, so that expectations do not depend on the
// encoder or decoder under test.

#include <cstdint>
#include <string>

namespace krondo::testing {

class Wire {
 public:
  Wire& varint(int field, std::uint64_t value) {
    key(field, 0);
    raw_varint(value);
    return *this;
  }
  Wire& bytes(int field, const std::string& value) {
    key(field, 2);
    raw_varint(value.size());
    data_ += value;
    return *this;
  }
  Wire& message(int field, const Wire& inner) { return bytes(field, inner.str()); }
  Wire& fixed32(int field, std::uint32_t value) {
    key(field, 5);
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  Wire& start_group(int field) {
    key(field, 3);
    return *this;
  }
  Wire& end_group(int field) {
    key(field, 4);
    return *this;
  }
  const std::string& str() const { return data_; }

 private:
  void key(int field, int wire_type) {
    raw_varint((static_cast<std::uint64_t>(field) << 3) | wire_type);
  }
  void raw_varint(std::uint64_t value) {
    while (value >= 0x80) {
      data_.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    data_.push_back(static_cast<char>(value));
  }
  std::string data_;
};

}  // namespace krondo::testing
