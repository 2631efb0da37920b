#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "handlebars/src/ast.h"
#include "handlebars/src/tokenizer.h"

namespace handlebars::detail {

// Blocks and subexpressions nested deeper than this are rejected, so that parsing, whitespace
// control and rendering never recurse without bound on hostile input.
inline constexpr std::size_t kMaxNestingDepth = 100;

// Parses a template text into its syntax tree, with whitespace control (`~`) and standalone lines
// already applied to the text it holds.
std::expected<Program, SyntaxError> parse(std::string_view text);

}  // namespace handlebars::detail
