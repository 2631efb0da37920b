/*
 * Validates UTF-8 one sequence at a time. The lead byte fixes the sequence length and narrows the
 * range of the second byte. Any later bytes must be plain continuation bytes. The offset reported
 * is always that of the failing sequence's lead byte.
 */
#include "common/src/utf8.h"

namespace krondo::common {

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  const auto* p = begin;
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      // Bytes 0x80..0xC1 and 0xF5..0xFF never start a sequence; 0xC0 and 0xC1 could only begin
      // overlong two-byte forms.
      return static_cast<std::size_t>(p - begin);
    }
    // The length is checked before any byte is read, so a truncated tail such as "ok\xe2\x82"
    // fails at offset 2 without reading past the end.
    const bool complete = end - p >= length && p[1] >= low && p[1] <= high;
    bool continuation_ok = complete;
    for (int i = 2; continuation_ok && i < length; ++i) {
      continuation_ok = p[i] >= 0x80 && p[i] <= 0xBF;
    }
    if (!continuation_ok) return static_cast<std::size_t>(p - begin);
    p += length;
  }
  return std::nullopt;
}

}  // namespace krondo::common
