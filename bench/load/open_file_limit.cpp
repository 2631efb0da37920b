/*
 * Lifts the process's soft limit on open descriptors up to its hard limit and reports the failing
 * call with the errno text.
 */
#include "bench/load/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace krondo::load {

std::expected<void, std::string> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::unexpected(std::string("getrlimit: ") + std::strerror(errno));
  }
  // Only the soft limit changes; the hard limit stays as it was read.
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::unexpected(std::string("setrlimit: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace krondo::load
