// Fuzz target: a manifest text read into a desired state. Any text must give a state or one
// error, never a crash or a hang; a state that was read must survive writing and reading back,
// and the conversion to the control-API message and back.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/logging/log.h"
#include "common/src/objects/complete_state.h"
#include "common/src/objects/state.h"
#include "yaml/src/emit.h"
#include "yaml/src/parse.h"

namespace {

using krondo::common::CompleteState;
using krondo::common::State;

void check_round_trips(const State& state) {
  // Writing may refuse a string it cannot write faithfully; what it writes must read back.
  auto text = krondo::yaml::to_text(state.to_yaml());
  if (!text) return;
  auto again = State::from_yaml_text(*text);
  if (!again || *again != state) std::abort();

  auto converted = State::from_proto(state.to_proto());
  if (!converted || *converted != state) std::abort();

  (void)State::verify_api_version(state.api_version);
  (void)state.verify_configs_format();
  (void)fmt::format("{}", state);
}

}  // namespace

// Records would only slow the search down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  krondo::log::init(krondo::log::LogFilter::parse("off"), krondo::log::ColorMode::Never);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto state = State::from_yaml_text(text)) check_round_trips(*state);

  // The same document as the tree of an update request.
  if (auto value = krondo::yaml::parse(text)) {
    if (auto complete = CompleteState::from_yaml(*value)) {
      (void)krondo::yaml::to_text(complete->to_yaml());
    }
  }
  return 0;
}
