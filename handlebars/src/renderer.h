#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "handlebars/src/compiled_template.h"
#include "handlebars/src/error.h"

namespace handlebars {
class Registry;
}

namespace handlebars::detail {

// Renders a compiled template with the registry's settings, helpers and partials.
std::expected<std::string, Error> render(const Registry& registry, const CompiledTemplate& compiled,
                                         const nlohmann::json& data);

}  // namespace handlebars::detail
