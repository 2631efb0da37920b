#pragma once

// How a workload instance is doing, as its agent reports it: a kind with a substate, and a
// free text.

#include <fmt/format.h>

#include <string>
#include <variant>

#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

enum class PendingSubstate { Initial, WaitingToStart, Starting, StartingFailed };
enum class StoppingSubstate { Stopping, WaitingToStop, RequestedAtRuntime, DeleteFailed };
enum class FailedSubstate { ExecFailed, Unknown, Lost };

struct AgentDisconnected {
  bool operator==(const AgentDisconnected&) const = default;
};
struct Pending {
  PendingSubstate substate;
  bool operator==(const Pending&) const = default;
};
struct Running {  // its only substate is Ok
  bool operator==(const Running&) const = default;
};
struct Stopping {
  StoppingSubstate substate;
  bool operator==(const Stopping&) const = default;
};
struct Succeeded {  // its only substate is Ok
  bool operator==(const Succeeded&) const = default;
};
struct Failed {
  FailedSubstate substate;
  bool operator==(const Failed&) const = default;
};
struct NotScheduled {
  bool operator==(const NotScheduled&) const = default;
};
struct Removed {
  bool operator==(const Removed&) const = default;
};

using ExecutionStateEnum = std::variant<AgentDisconnected, Pending, Running, Stopping, Succeeded,
                                        Failed, NotScheduled, Removed>;

struct ExecutionState {
  ExecutionStateEnum state;
  std::string additional_info;

  static ExecutionState initial() { return {Pending{PendingSubstate::Initial}, {}}; }
  static ExecutionState not_scheduled() { return {NotScheduled{}, {}}; }
  static ExecutionState agent_disconnected() { return {AgentDisconnected{}, {}}; }
  static ExecutionState removed() { return {Removed{}, {}}; }

  bool is_removed() const { return std::holds_alternative<Removed>(state); }
  bool is_pending_initial() const {
    return state == ExecutionStateEnum{Pending{PendingSubstate::Initial}};
  }

  // Mapping with `state`, `subState` (for kinds with substates) and `additionalInfo`.
  yaml::Value to_yaml() const;
  static yaml::Result<ExecutionState> from_yaml(const yaml::Value& value);

  krondix_base::ExecutionState to_proto() const;
  // Never fails: a missing kind becomes Failed(Unknown), unknown substate numbers fall back to
  // the nearest meaning.
  static ExecutionState from_proto(const krondix_base::ExecutionState& message);

  // "Pending(Initial)", "Running(Ok)", "Removed".
  std::string state_to_string() const;

  bool operator==(const ExecutionState&) const = default;
};

}  // namespace krondo::common

template <>
struct fmt::formatter<krondo::common::ExecutionState> : fmt::formatter<std::string_view> {
  auto format(const krondo::common::ExecutionState& state, fmt::format_context& context) const {
    return fmt::format_to(context.out(), "{}, additional_info: {:?}", state.state_to_string(),
                          state.additional_info);
  }
};
