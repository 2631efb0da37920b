/*
 * Reads a helper call's arguments. param returns one shared static null past the last positional
 * argument; hash_value scans the hash in order, so the first matching key wins.
 */
#include "handlebars/src/helper.h"

namespace handlebars {

const nlohmann::json& HelperCall::param(std::size_t index) const {
  static const nlohmann::json kNull;
  return index < parts_.params.size() ? *parts_.params[index] : kNull;
}

const nlohmann::json* HelperCall::hash_value(std::string_view key) const {
  for (const HashArgument& argument : parts_.hash) {
    if (argument.key == key) return argument.value;
  }
  return nullptr;
}

}  // namespace handlebars
