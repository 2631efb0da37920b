#pragma once

#include <string>

namespace krondo::common {

// Why the communications middleware ended; displayed as the text itself.
struct CommunicationMiddlewareError {
  std::string text;

  std::string to_string() const { return text; }
};

}  // namespace krondo::common
