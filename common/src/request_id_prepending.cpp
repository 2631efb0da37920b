/*
 * Joins a connection prefix and a request id with an at-sign, and splits such ids apart again at
 * the first at-sign.
 */
#include "common/src/request_id_prepending.h"

namespace krondo::common {

std::string prepend_request_id(std::string_view request_id, std::string_view prefix) {
  // An empty id stays empty even when a prefix is given, so no id is invented.
  if (request_id.empty()) return {};
  if (prefix.empty()) return std::string(request_id);
  std::string result;
  result.reserve(prefix.size() + 1 + request_id.size());
  result.append(prefix).append(1, '@').append(request_id);
  return result;
}

std::pair<std::string, std::string> detach_prefix_from_request_id(std::string_view request_id) {
  // The split happens at the first at-sign, so the id part may contain more of them: "cli@a@b"
  // gives ("cli", "a@b").
  const std::size_t at = request_id.find('@');
  if (at == std::string_view::npos) return {std::string(), std::string(request_id)};
  return {std::string(request_id.substr(0, at)), std::string(request_id.substr(at + 1))};
}

}  // namespace krondo::common
