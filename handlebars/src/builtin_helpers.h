#pragma once

#include <nlohmann/json.hpp>

#include "handlebars/src/helper.h"

namespace handlebars {
class Registry;
}

namespace handlebars::detail {

// Registers if, unless, each, with, lookup, raw, log, eq, ne, gt, gte, lt, lte, and, or, not, len.
void register_builtin_helpers(Registry& registry);

}  // namespace handlebars::detail
