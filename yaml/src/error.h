#pragma once

// The error of reading or writing YAML: a message and, where known, the position it concerns.

#include <expected>
#include <string>

#include "yaml/src/value.h"

namespace krondo::yaml {

struct Error {
  std::string message;
  Mark mark;

  // The message, followed by " at line {line} column {column}" when the position is known.
  std::string to_string() const;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace krondo::yaml
