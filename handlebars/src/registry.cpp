/*
 * Implements the Registry: default settings, partial and helper tables, and rendering. The
 * constructor installs a logger that writes to standard error and registers the built-in helpers.
 * Registering a partial or helper under an existing name replaces the old one. All three render
 * entry points end in render(Template, json), which runs detail::render and turns any
 * std::exception thrown while rendering into a kHelper Error named after the template.
 */
#include "handlebars/src/registry.h"

#include <exception>
#include <iostream>

#include "handlebars/src/builtin_helpers.h"
#include "handlebars/src/renderer.h"

namespace handlebars {

Registry::Registry()
    : log_([](std::string_view level, std::string_view message) {
        // Each message is written as "[handlebars] level: message" on its own line.
        std::cerr << "[handlebars] " << level << ": " << message << '\n';
      }) {
  // The built-ins are registered last in the constructor, so a later register_helper of the same
  // name replaces them.
  detail::register_builtin_helpers(*this);
}

void Registry::log(std::string_view level, std::string_view message) const {
  // If the log function has been set to an empty function, log messages are dropped.
  if (log_) log_(level, message);
}

std::expected<void, Error> Registry::register_partial(std::string name, std::string_view text) {
  // The text is compiled under the partial's name before that name is moved into the table.
  auto compiled = Template::compile(text, name);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  register_partial(std::move(name), std::move(*compiled));
  return {};
}

void Registry::register_partial(std::string name, Template partial) {
  // insert_or_assign replaces an existing partial of the same name instead of keeping the first
  // one.
  partials_.insert_or_assign(std::move(name), std::move(partial));
}

const Template* Registry::partial(std::string_view name) const {
  // The std::less<> comparator lets find take the string_view directly, without building a
  // std::string.
  const auto found = partials_.find(name);
  return found == partials_.end() ? nullptr : &found->second;
}

void Registry::register_helper(std::string name, HelperFunction helper,
                               MissingArgument missing_argument) {
  helpers_.insert_or_assign(std::move(name), RegisteredHelper{std::move(helper), missing_argument});
}

const Registry::RegisteredHelper* Registry::helper(std::string_view name) const {
  const auto found = helpers_.find(name);
  return found == helpers_.end() ? nullptr : &found->second;
}

std::expected<std::string, Error> Registry::render(const Template& compiled,
                                                   const nlohmann::json& data) const {
  // Only exceptions derived from std::exception are caught and converted; errors that
  // detail::render returns pass through as they are.
  try {
    return detail::render(*this, compiled.compiled(), data);
  } catch (const std::exception& exception) {
    // Helpers of our own do not throw; a user helper or an allocation failure may.
    return std::unexpected(Error{.kind = ErrorKind::kHelper,
                                 .message = std::string("Rendering failed: ") + exception.what(),
                                 .template_name = compiled.name()});
  }
}

std::expected<std::string, Error> Registry::render(std::string_view partial_name,
                                                   const nlohmann::json& data) const {
  const Template* compiled = partial(partial_name);
  if (compiled == nullptr) {
    // A missing partial is an error of its own kind, distinct from syntax or helper errors.
    return std::unexpected(make_error(ErrorKind::kMissingPartial,
                                      "Missing partial \"" + std::string(partial_name) + "\""));
  }
  return render(*compiled, data);
}

std::expected<std::string, Error> Registry::render_template(std::string_view text,
                                                            const nlohmann::json& data) const {
  // The text is compiled again on every call; compile errors are returned unchanged.
  auto compiled = Template::compile(text);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return render(*compiled, data);
}

}  // namespace handlebars
