#pragma once

// Typing of plain (unquoted) scalars by the YAML 1.2 core schema, and the reverse question of
// whether a string must be quoted to read back as a string.

#include <string>
#include <string_view>

#include "yaml/src/value.h"

namespace krondo::yaml {

// The value of a plain scalar: null (`~`, `null`, empty), a boolean (`true`, `False`, ...), an
// integer (`8080`, `-3`, `0x1F`, `0o17`), a float (`1.5`, `1e3`, `.inf`, `.nan`), else a string.
Value resolve_plain_scalar(std::string_view text);

// Whether the string would read back as something else than itself when written plain.
bool needs_quotes_to_stay_string(std::string_view text);

// The text of a float as written in YAML: `.inf`, `-.inf`, `.nan`, or a number that reads back
// as a float (it always holds a period or an exponent).
std::string float_to_text(double value);

}  // namespace krondo::yaml
