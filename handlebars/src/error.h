#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace handlebars {

// What went wrong; lets callers react to a class of failure without parsing message texts.
enum class ErrorKind {
  kSyntax,           // the template text is not valid
  kMissingVariable,  // strict mode: a path names nothing in the data
  kMissingHelper,    // a call with arguments names no registered helper
  kMissingPartial,   // a partial call names no registered or inline partial
  kHelper,           // a helper rejected its arguments or failed otherwise
  kLimitExceeded,    // nesting depth, render work or output size beyond the configured limits
};

// The error of compiling or rendering a template. Errors found in a template carry the
// template's name (empty for an anonymous template) and the 1-based line and column (counted in
// characters) of the offending tag; errors without a place in a template have line 0.
struct Error {
  ErrorKind kind = ErrorKind::kSyntax;
  std::string message;
  std::string template_name;
  std::size_t line = 0;
  std::size_t column = 0;

  // The display text: the message, then the template name and the position when known, e.g.
  // `Missing variable "web.port" at line 3, column 9`.
  std::string to_string() const;

  bool has_position() const { return line != 0; }
};

// An error without a position yet.
Error make_error(ErrorKind kind, std::string message);

// Makes the error a helper returns; the engine adds the position of the helper call.
Error helper_error(std::string message);

// The 1-based line and column of a byte offset in a template text; the column counts UTF-8
// characters, not bytes.
struct SourcePosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
SourcePosition locate(std::string_view text, std::size_t offset);

}  // namespace handlebars
