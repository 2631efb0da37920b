#pragma once

// The display text of an error value: its `to_string()` when it has one, otherwise its fmt
// formatting. Lets the exit routines accept our error records and plain strings alike.

#include <fmt/format.h>

#include <concepts>
#include <string>

namespace krondo::common {

template <typename E>
concept HasToString = requires(const E& error) {
  { error.to_string() } -> std::convertible_to<std::string>;
};

template <typename E>
concept Displayable = HasToString<E> || fmt::is_formattable<E>::value;

template <Displayable E>
std::string display(const E& error) {
  if constexpr (HasToString<E>) {
    return error.to_string();
  } else {
    return fmt::format("{}", error);
  }
}

}  // namespace krondo::common
