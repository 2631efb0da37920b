#pragma once

// Request ids are made unique per connection by putting the connection's name in front:
// "{connection}@{request id}". The from-server side splits them again to route the response.

#include <string>
#include <string_view>
#include <utility>

namespace krondo::common {

// "{prefix}@{request_id}"; an empty request id stays empty and an empty prefix adds nothing.
std::string prepend_request_id(std::string_view request_id, std::string_view prefix);

// Splits at the first at-sign into (prefix, request id). Without an at-sign the prefix is empty.
std::pair<std::string, std::string> detach_prefix_from_request_id(std::string_view request_id);

}  // namespace krondo::common
