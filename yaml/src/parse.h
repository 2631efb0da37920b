#pragma once

// Reading YAML text into a value tree.

#include <string_view>

#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::yaml {

// Nesting deeper than this is refused, so that no recursive walk over a tree can overflow the
// stack. Real state documents nest about a dozen levels.
inline constexpr std::size_t kMaxNestingDepth = 128;

// Reads one YAML document. Plain scalars are typed by the core schema, quoted ones are strings;
// every node carries its position. Errors (syntax, a key given twice in one mapping, invalid
// UTF-8, more than one document, too deep nesting, alias expansion beyond a sane size) come
// back as values with their position. Empty text gives null.
Result<Value> parse(std::string_view text);

}  // namespace krondo::yaml
