#pragma once

// Writing a value tree as YAML text.

#include <string>

#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::yaml {

// Writes the value as one block-style YAML document that `parse` reads back as an equal value:
// mappings keep their entry order, strings that would read as another type are quoted, empty
// collections are written as `[]` and `{}`, null as `null`.
Result<std::string> to_text(const Value& value);

}  // namespace krondo::yaml
