/*
 * Builds debug texts: a single string as a double-quoted literal with backslash escapes, and a
 * list of strings as a bracketed, comma-separated list of such literals.
 */
#include "common/src/quoted.h"

#include <fmt/format.h>

namespace krondo::common {

std::string quoted(std::string_view text) {
  std::string out;
  // Reserves room for the text plus two quotes; escapes can grow the string beyond that.
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string quoted_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(texts[i]);
  }
  out += "]";
  return out;
}

}  // namespace krondo::common
