#include "common/src/std_extensions/extended_result.h"

#include <cstdio>
#include <cstdlib>

#include "common/src/logging/log.h"

namespace krondo::common {

void exit_with_error(std::string_view message, std::string_view error) {
  // Only a filter that switches everything off silences this record: a fatal error must not
  // vanish because the user narrowed the filter to other targets.
  if (log::logging_enabled()) {
    log::write(log::Level::Error, kExtendedResultTarget, fmt::format("{}: '{}'", message, error));
  }
  std::fflush(stderr);
  std::_Exit(1);
}

void abort_with_message(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace krondo::common
