#pragma once

#include "handlebars/src/ast.h"

namespace handlebars::detail {

// Applies `~` whitespace control and standalone lines to the text of a parsed template.
//
// A block tag, `{{else}}`, comment or partial call that stands alone on its line (only white
// space around it) takes the whole line with it: the white space before it and the line break
// after it are not rendered. A standalone partial call records the white space before it as the
// indentation of its output. Decisions look at the text as written, so stripping one tag never
// changes whether a neighbour is standalone.
void apply_whitespace_control(Program& root);

}  // namespace handlebars::detail
