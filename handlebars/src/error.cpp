/*
 * Builds error values and their display text, and maps a byte offset in template source to a
 * 1-based line and character column. make_error sets only kind and message; to_string adds the
 * template name only when it is nonempty and the position only when the line is not 0.
 */
#include "handlebars/src/error.h"

#include <algorithm>

namespace handlebars {

std::string Error::to_string() const {
  std::string text = message;
  if (!template_name.empty()) {
    text += " in template \"" + template_name + "\"";
  }
  if (has_position()) {
    text += " at line " + std::to_string(line) + ", column " + std::to_string(column);
  }
  return text;
}

Error make_error(ErrorKind kind, std::string message) {
  Error error;
  error.kind = kind;
  error.message = std::move(message);
  return error;
}

Error helper_error(std::string message) {
  return make_error(ErrorKind::kHelper, std::move(message));
}

SourcePosition locate(std::string_view text, std::size_t offset) {
  SourcePosition position;
  // Offsets past the end are clamped, so they locate the position just after the last character.
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((byte & 0xC0) != 0x80) {  // continuation bytes belong to the previous character
      ++position.column;
    }
  }
  return position;
}

}  // namespace handlebars
