/*
 * Turns template text into a Template by parsing it once and storing the name, a copy of the
 * source and the parsed program in a shared, immutable CompiledTemplate.
 */
#include "handlebars/src/template.h"

#include "handlebars/src/compiled_template.h"
#include "handlebars/src/parser.h"

namespace handlebars {

std::expected<Template, Error> Template::compile(std::string_view text, std::string name) {
  auto program = detail::parse(text);
  if (!program) {
    // The parser reports a byte offset; locate converts it into the line and column that the
    // syntax Error carries along with the template name.
    const SourcePosition position = locate(text, program.error().offset);
    return std::unexpected(Error{.kind = ErrorKind::kSyntax,
                                 .message = std::move(program.error().message),
                                 .template_name = std::move(name),
                                 .line = position.line,
                                 .column = position.column});
  }
  return Template(std::make_shared<const detail::CompiledTemplate>(detail::CompiledTemplate{
      .name = std::move(name), .source = std::string(text), .program = std::move(*program)}));
}

const std::string& Template::name() const {
  return compiled_->name;
}
const std::string& Template::source() const {
  return compiled_->source;
}

}  // namespace handlebars
