/*
 * Provides the two escape functions. html_escape copies the text byte by byte, replaces each of
 * seven characters with its entity, and passes every other byte, multibyte UTF-8 included,
 * unchanged; no_escape copies the text as is.
 */
#include "handlebars/src/escape.h"

namespace handlebars {

std::string html_escape(std::string_view text) {
  std::string escaped;
  // Replacements only lengthen the text, so its size is a lower bound for the result.
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#x27;"; break;
      case '`': escaped += "&#x60;"; break;
      case '=': escaped += "&#x3D;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string no_escape(std::string_view text) {
  return std::string(text);
}

}  // namespace handlebars
