#pragma once

// Ways to end the process on an error value.
//
// unwrap_or_exit is for errors a user can cause (a bad config file, an address in use): it
// logs the error and exits with status 1. value_or_abort and value_or_unreachable are for
// broken invariants of the program itself: they abort, which gives a status other than 1.

#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/src/std_extensions/display.h"

namespace krondo::common {

inline constexpr std::string_view kExtendedResultTarget = "common::std_extensions::extended_result";
inline constexpr std::string_view kUnreachableMessage = "internal error: entered unreachable code";

// Writes the ERROR record "{message}: '{error}'" (unless logging is switched off entirely) and
// exits with status 1 without running destructors: other threads may still be working.
[[noreturn]] void exit_with_error(std::string_view message, std::string_view error);

// Writes the message on standard error and aborts.
[[noreturn]] void abort_with_message(std::string_view message);

template <typename T, Displayable E>
T unwrap_or_exit(std::expected<T, E> result, std::string_view message) {
  if (!result) exit_with_error(message, display(result.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <typename T, Displayable E>
T value_or_abort(std::expected<T, E> result) {
  if (!result) abort_with_message(display(result.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <typename T>
T value_or_unreachable(std::optional<T> value) {
  if (!value) abort_with_message(kUnreachableMessage);
  return std::move(*value);
}

template <typename T, Displayable E>
T value_or_unreachable(std::expected<T, E> result) {
  if (!result) {
    abort_with_message(std::string(kUnreachableMessage) + ": " + display(result.error()));
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace krondo::common
