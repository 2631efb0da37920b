#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace handlebars::detail {

enum class TokenKind {
  kContent,            // literal text; escapes (`\{{`) already resolved
  kComment,            // a whole `{{! }}` or `{{!-- --}}` tag
  kOpen,               // `{{`
  kOpenUnescaped,      // `{{{`
  kOpenAmpersand,      // `{{&`
  kOpenBlock,          // `{{#`
  kOpenInlinePartial,  // `{{#*`
  kOpenPartialBlock,   // `{{#>` (recognised only to reject it clearly)
  kOpenDecorator,      // `{{*` (recognised only to reject it clearly)
  kOpenEndBlock,       // `{{/`
  kOpenInverse,        // `{{^` followed by a name (recognised only to reject it clearly)
  kInverse,            // a whole `{{else}}` or `{{^}}` tag
  kOpenInverseChain,   // `{{else` followed by a helper call: `{{else if x}}`
  kOpenPartial,        // `{{>`
  kOpenRawBlock,       // `{{{{`
  kEndRawBlock,        // a whole `{{{{/name}}}}` tag; text is the name
  kClose,              // `}}`
  kCloseUnescaped,     // `}}}`
  kCloseRawBlock,      // `}}}}`
  kId,                 // a path segment, `this`, `.` or `..`
  kSeparator,          // `.` or `/` between path segments
  kData,               // `@`
  kString,
  kNumber,
  kBoolean,
  kNull,
  kUndefined,
  kOpenSubexpression,   // `(`
  kCloseSubexpression,  // `)`
  kEquals,              // `=` of a hash argument
  kOpenBlockParams,     // `as |`
  kCloseBlockParams,    // `|`
  kEnd,                 // end of the text
};

struct Token {
  TokenKind kind;
  std::string text;  // content, identifier, literal value, comment body or raw block name
  std::size_t offset = 0;
  std::size_t end = 0;  // offset just past the token
  // `~` on the side of the tag this token stands for: after the braces of an opening token,
  // before the braces of a closing one; whole tags use both.
  bool strip_open = false;
  bool strip_close = false;
  bool bracketed = false;  // an identifier written as a segment literal `[...]`
};

// A syntax error at a byte offset of the template text; compiling turns it into an Error with
// line and column.
struct SyntaxError {
  std::string message;
  std::size_t offset = 0;
};

// Splits a template text into tokens. Fails at the first text that is not a valid tag (an
// unclosed tag, comment, string or raw block, or a stray character).
std::expected<std::vector<Token>, SyntaxError> tokenize(std::string_view text);

}  // namespace handlebars::detail
