#pragma once

// What a program started with exec or posix_spawn gets: this process's environment with changes
// laid over it, and the NUL-terminated pointer arrays the calls take.

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace krondo::common {

// This process's environment as NAME=VALUE texts, with `overlay` laid over it; an empty value
// removes the variable.
inline std::vector<std::string> environment_with(
    const std::map<std::string, std::string>& overlay) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : overlay) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// Pointers to the texts followed by a null pointer; valid while `texts` is unchanged.
inline std::vector<char*> exec_pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace krondo::common
