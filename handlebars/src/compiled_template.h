#pragma once

#include <string>

#include "handlebars/src/ast.h"

namespace handlebars::detail {

struct CompiledTemplate {
  std::string name;
  std::string source;  // kept to turn offsets into lines and columns in render errors
  Program program;
};

}  // namespace handlebars::detail
