// Fuzz target: a control-API complete state, decoded from wire bytes as the server receives it
// and converted into the internal record. Any bytes must give a record or one error, never a
// crash or a hang; a record that was made must convert back and forth unchanged.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/logging/log.h"
#include "common/src/objects/complete_state.h"
#include "grpc/src/wire_decoder.h"
#include "krondix_base.pb.h"

// Records would only slow the search down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  krondo::log::init(krondo::log::LogFilter::parse("off"), krondo::log::ColorMode::Never);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto message = krondo::wire::decode<krondix_base::CompleteState>(bytes);
  if (!message) return 0;
  auto state = krondo::common::CompleteState::from_proto(*message);
  if (!state) return 0;
  auto again = krondo::common::CompleteState::from_proto(state->to_proto());
  if (!again || *again != *state) std::abort();
  (void)fmt::format("{}", *state);
  return 0;
}
