#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "handlebars/src/error.h"

namespace handlebars {

namespace detail {
struct CompiledTemplate;
}

// A compiled template: parse once, render many times with Registry::render. Cheap to copy (the
// compiled form is shared and immutable) and safe to render from several threads at once.
class Template {
 public:
  // Compiles the text; a syntax error names the problem, its line and column, and the template's
  // name when it has one.
  static std::expected<Template, Error> compile(std::string_view text, std::string name = {});

  const std::string& name() const;
  const std::string& source() const;

  const detail::CompiledTemplate& compiled() const { return *compiled_; }

 private:
  explicit Template(std::shared_ptr<const detail::CompiledTemplate> compiled)
      : compiled_(std::move(compiled)) {}

  std::shared_ptr<const detail::CompiledTemplate> compiled_;
};

}  // namespace handlebars
