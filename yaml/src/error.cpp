/*
 * Formats an error as text, adding the line and column only when its mark is known.
 */
#include "yaml/src/error.h"

namespace krondo::yaml {

std::string Error::to_string() const {
  if (!mark.known()) return message;
  return message + " at line " + std::to_string(mark.line) + " column " +
         std::to_string(mark.column);
}

}  // namespace krondo::yaml
