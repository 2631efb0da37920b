#include "common/src/state_manipulation/path.h"

#include <fmt/format.h>

namespace krondo::common {

namespace {

// Quotes a segment so that the rendering stays unambiguous whatever the segment holds.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

Path::Path(std::string_view text) {
  if (text.empty()) return;
  std::size_t start = 0;
  while (true) {
    const std::size_t period = text.find('.', start);
    if (period == std::string_view::npos) {
      parts_.emplace_back(text.substr(start));
      return;
    }
    parts_.emplace_back(text.substr(start, period - start));
    start = period + 1;
  }
}

std::string Path::to_string() const {
  std::string text;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i > 0) text += '.';
    text += parts_[i];
  }
  return text;
}

std::string Path::debug_string() const {
  std::string text = "Path { parts: [";
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i > 0) text += ", ";
    append_quoted(text, parts_[i]);
  }
  text += "] }";
  return text;
}

std::expected<std::pair<Path, std::string>, std::string> Path::split_last() const {
  if (parts_.empty()) return std::unexpected("The given path is empty");
  std::vector<std::string> init(parts_.begin(), parts_.end() - 1);
  return std::pair{Path(std::move(init)), parts_.back()};
}

}  // namespace krondo::common
