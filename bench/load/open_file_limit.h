#pragma once

// Every stream is a socket: a thousand peers need more descriptors than the usual soft limit.

#include <expected>
#include <string>

namespace krondo::load {

// Raises the soft limit of open files to the hard limit; started servers inherit it.
std::expected<void, std::string> raise_open_file_limit();

}  // namespace krondo::load
