/*
 * Splits and joins period-separated field paths and renders them for error texts; split_last gives
 * remove its parent path and last key.
 */
#include "common/src/state_manipulation/path.h"

#include "common/src/quoted.h"

namespace krondo::common {

Path::Path(std::string_view text) {
  if (text.empty()) return;
  std::size_t start = 0;
  while (true) {
    const std::size_t period = text.find('.', start);
    if (period == std::string_view::npos) {
      // With no period left, the rest is the last part, which may be empty, as in "a.".
      parts_.emplace_back(text.substr(start));
      return;
    }
    parts_.emplace_back(text.substr(start, period - start));
    // Moving past the period means two periods in a row produce an empty part.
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
  return "Path { parts: " + quoted_list(parts_) + " }";
}

std::expected<std::pair<Path, std::string>, std::string> Path::split_last() const {
  if (parts_.empty()) return std::unexpected("The given path is empty");
  std::vector<std::string> init(parts_.begin(), parts_.end() - 1);
  return std::pair{Path(std::move(init)), parts_.back()};
}

}  // namespace krondo::common
