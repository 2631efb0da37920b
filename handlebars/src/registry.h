#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "handlebars/src/error.h"
#include "handlebars/src/escape.h"
#include "handlebars/src/helper.h"
#include "handlebars/src/template.h"

namespace handlebars {

// Bounds on one render, so that no template (recursive partials, nested loops over large data)
// can exhaust the stack, the CPU or the memory. Exceeding one fails the render.
struct RenderLimits {
  std::size_t max_depth = 100;               // nested block bodies and partial calls
  std::size_t max_steps = 10'000'000;        // tags rendered and block bodies entered
  std::size_t max_output_bytes = 64u << 20;  // text written, counted where it is produced
};

// Receives what the `log` helper writes: its level ("info" unless given as level=...) and the
// arguments joined by spaces.
using LogFunction = std::function<void(std::string_view level, std::string_view message)>;

// The engine: settings, partials and helpers, and rendering with them.
//
// A new registry has the built-in helpers (if, unless, each, with, lookup, raw, log, eq, ne, gt,
// gte, lt, lte, and, or, not, len), HTML escaping, strict mode off and no partials. Configure it
// first; after that the const members may be called from several threads at once.
class Registry {
 public:
  Registry();

  // In strict mode a path that names nothing in the data (a missing variable, field or index, at
  // any segment) fails the render with an error naming the path, instead of rendering as empty.
  // Helper arguments follow the helper's MissingArgument rule: `if` and `unless` take a missing
  // value as false, `each` and `with` only when the block has an `{{else}}`, every other helper
  // fails. Partial contexts and hash arguments must exist.
  void set_strict_mode(bool strict) { strict_mode_ = strict; }
  bool strict_mode() const { return strict_mode_; }

  // Applied to the text of every `{{value}}`; html_escape unless changed.
  void set_escape_function(EscapeFunction escape) { escape_ = std::move(escape); }
  const EscapeFunction& escape_function() const { return escape_; }

  // Where the log helper writes; standard error unless changed.
  void set_log_function(LogFunction log) { log_ = std::move(log); }
  void log(std::string_view level, std::string_view message) const;

  void set_limits(const RenderLimits& limits) { limits_ = limits; }
  const RenderLimits& limits() const { return limits_; }

  // Compiles the text and registers it under the name, replacing a partial of that name.
  std::expected<void, Error> register_partial(std::string name, std::string_view text);
  void register_partial(std::string name, Template partial);
  // The registered partial, nullptr if there is none.
  const Template* partial(std::string_view name) const;

  // Registers a helper, replacing a helper (a built-in one too) of that name.
  void register_helper(std::string name, HelperFunction helper,
                       MissingArgument missing_argument = MissingArgument::kFail);
  struct RegisteredHelper {
    HelperFunction function;
    MissingArgument missing_argument = MissingArgument::kFail;
  };
  // The registered helper, nullptr if there is none.
  const RegisteredHelper* helper(std::string_view name) const;

  // Renders a compiled template with the data as its context and `@root`.
  std::expected<std::string, Error> render(const Template& compiled,
                                           const nlohmann::json& data) const;
  // Renders the registered partial of that name.
  std::expected<std::string, Error> render(std::string_view partial_name,
                                           const nlohmann::json& data) const;
  // Compiles the text as an anonymous template and renders it once.
  std::expected<std::string, Error> render_template(std::string_view text,
                                                    const nlohmann::json& data) const;

 private:
  bool strict_mode_ = false;
  EscapeFunction escape_ = html_escape;
  LogFunction log_;
  RenderLimits limits_;
  std::map<std::string, Template, std::less<>> partials_;
  std::map<std::string, RegisteredHelper, std::less<>> helpers_;
};

}  // namespace handlebars
