#pragma once

// Test helper: a complete state whose desired state is read from manifest text.

#include <gtest/gtest.h>

#include <string>

#include "common/src/objects/complete_state.h"

namespace krondo::server::fixtures {

inline common::CompleteState state_from(const std::string& manifest) {
  auto state = common::State::from_yaml_text(manifest);
  EXPECT_TRUE(state) << state.error();
  return common::CompleteState{state ? std::move(*state) : common::State{}, {}, {}};
}

}  // namespace krondo::server::fixtures
