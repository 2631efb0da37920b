/*
 * Copies text into out, inserting the indent before each line that has text and never after a
 * final line break.
 */
#include "handlebars/src/indent.h"

namespace handlebars::detail {

void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  if (text.empty()) return;
  const bool starts_with_break = text.front() == '\n' || text.starts_with("\r\n");
  if (!starts_with_break) out += indent;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The i + 1 < size test leaves a final break unindented: for "one\n" the loop appends nothing,
    // and the tail "one\n" follows the leading indent.
    if (text[i] == '\n' && i + 1 < text.size()) {
      out.append(text, line_start, i + 1 - line_start);
      out += indent;
      line_start = i + 1;
    }
  }
  out.append(text, line_start);
}

}  // namespace handlebars::detail
