/*
 * Converts ExecutionState between its variant, YAML mappings and protobuf oneof messages, and
 * builds its short text form. names_of supplies the kind and substate names used by both to_yaml
 * and state_to_string, and an empty substate name marks a kind that has none. Reading YAML first
 * takes the kind, then read_state checks the subState field against that kind's table. Reading
 * protobuf never fails, because an unset kind and unknown substate numbers fall back to fixed
 * values.
 */
#include "common/src/objects/execution_state.h"

#include <array>

#include "yaml/src/read.h"

namespace krondo::common {

namespace {

// This mirrors the variant alternatives so that `state` can be checked by read_enum before the
// matching alternative is built.
enum class Kind {
  AgentDisconnected,
  Pending,
  Running,
  Stopping,
  Succeeded,
  Failed,
  NotScheduled,
  Removed
};
// In YAML, "Ok" is the only valid substate of Running and Succeeded, and this one-entry table
// checks it.
enum class OkSubstate { Ok };

constexpr std::array<yaml::EnumName<Kind>, 8> kKindNames{{
    {"AgentDisconnected", Kind::AgentDisconnected},
    {"Pending", Kind::Pending},
    {"Running", Kind::Running},
    {"Stopping", Kind::Stopping},
    {"Succeeded", Kind::Succeeded},
    {"Failed", Kind::Failed},
    {"NotScheduled", Kind::NotScheduled},
    {"Removed", Kind::Removed},
}};
constexpr std::array<yaml::EnumName<PendingSubstate>, 4> kPendingNames{{
    {"Initial", PendingSubstate::Initial},
    {"WaitingToStart", PendingSubstate::WaitingToStart},
    {"Starting", PendingSubstate::Starting},
    {"StartingFailed", PendingSubstate::StartingFailed},
}};
constexpr std::array<yaml::EnumName<StoppingSubstate>, 4> kStoppingNames{{
    {"Stopping", StoppingSubstate::Stopping},
    {"WaitingToStop", StoppingSubstate::WaitingToStop},
    {"RequestedAtRuntime", StoppingSubstate::RequestedAtRuntime},
    {"DeleteFailed", StoppingSubstate::DeleteFailed},
}};
constexpr std::array<yaml::EnumName<FailedSubstate>, 3> kFailedNames{{
    {"ExecFailed", FailedSubstate::ExecFailed},
    {"Unknown", FailedSubstate::Unknown},
    {"Lost", FailedSubstate::Lost},
}};
constexpr std::array<yaml::EnumName<OkSubstate>, 1> kOkNames{{{"Ok", OkSubstate::Ok}}};

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Overloaded merges the lambdas below into one visitor for std::visit.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;  // clang before 17 does not deduce it by itself

// The YAML names of the kind and, for the kinds that have one, of the substate.
std::pair<std::string_view, std::string_view> names_of(const ExecutionStateEnum& state) {
  using Names = std::pair<std::string_view, std::string_view>;
  return std::visit(Overloaded{
                        [](const AgentDisconnected&) {
                          // An empty substate name means to_yaml writes no subState key and
                          // state_to_string adds no parentheses.
                          return Names{"AgentDisconnected", {}};
                        },
                        [](const Pending& s) {
                          return Names{"Pending", yaml::enum_name(s.substate, kPendingNames)};
                        },
                        [](const Running&) {
                          return Names{"Running", "Ok"};
                        },
                        [](const Stopping& s) {
                          return Names{"Stopping", yaml::enum_name(s.substate, kStoppingNames)};
                        },
                        [](const Succeeded&) {
                          return Names{"Succeeded", "Ok"};
                        },
                        [](const Failed& s) {
                          return Names{"Failed", yaml::enum_name(s.substate, kFailedNames)};
                        },
                        [](const NotScheduled&) {
                          return Names{"NotScheduled", {}};
                        },
                        [](const Removed&) {
                          return Names{"Removed", {}};
                        },
                    },
                    state);
}

template <class Substate, std::size_t N>
yaml::Result<Substate> read_substate(const yaml::Value& value,
                                     const std::array<yaml::EnumName<Substate>, N>& names) {
  // Every substate error is labelled "substate", whatever the kind.
  return yaml::read_enum(value, "substate", names);
}

// Reads the substate, required for the kinds that have one, into the state of that kind.
yaml::Result<ExecutionStateEnum> read_state(Kind kind, const yaml::Value* substate,
                                            yaml::Mark record_mark) {
  // need() runs only for kinds that have a substate, so a missing subState fails only for those
  // kinds, with missing_field at the record's mark.
  auto need = [&]() -> yaml::Result<const yaml::Value*> {
    if (substate == nullptr) return std::unexpected(yaml::missing_field("subState", record_mark));
    return substate;
  };
  // Kinds without a substate return here without looking at subState, even if one was given.
  switch (kind) {
    case Kind::AgentDisconnected: return AgentDisconnected{};
    case Kind::NotScheduled: return NotScheduled{};
    case Kind::Removed: return Removed{};
    default: break;
  }
  auto given = need();
  if (!given) return std::unexpected(given.error());
  const yaml::Value& value = **given;
  switch (kind) {
    case Kind::Pending: {
      auto read = read_substate(value, kPendingNames);
      if (!read) return std::unexpected(read.error());
      return Pending{*read};
    }
    case Kind::Stopping: {
      auto read = read_substate(value, kStoppingNames);
      if (!read) return std::unexpected(read.error());
      return Stopping{*read};
    }
    case Kind::Failed: {
      auto read = read_substate(value, kFailedNames);
      if (!read) return std::unexpected(read.error());
      return Failed{*read};
    }
    // The remaining kinds are Running and Succeeded; their substate must read as "Ok" before
    // either one is built.
    default: {
      auto read = read_substate(value, kOkNames);
      if (!read) return std::unexpected(read.error());
      if (kind == Kind::Running) return Running{};
      return Succeeded{};
    }
  }
}

// Numbers 0 to 2 map one to one, and any other number, negative ones included, gives
// StartingFailed.
PendingSubstate pending_from_number(int number) {
  switch (number) {
    case 0: return PendingSubstate::Initial;
    case 1: return PendingSubstate::WaitingToStart;
    case 2: return PendingSubstate::Starting;
    default: return PendingSubstate::StartingFailed;
  }
}

// Only 1, 2 and 8 are matched, and every other number, including 0, gives Stopping.
StoppingSubstate stopping_from_number(int number) {
  switch (number) {
    case 1: return StoppingSubstate::WaitingToStop;
    case 2: return StoppingSubstate::RequestedAtRuntime;
    case 8: return StoppingSubstate::DeleteFailed;
    default: return StoppingSubstate::Stopping;
  }
}

// Only 0 and 2 are matched, and every other number, including 1, gives Unknown.
FailedSubstate failed_from_number(int number) {
  switch (number) {
    case 0: return FailedSubstate::ExecFailed;
    case 2: return FailedSubstate::Lost;
    default: return FailedSubstate::Unknown;
  }
}

}  // namespace

yaml::Value ExecutionState::to_yaml() const {
  auto [kind, substate] = names_of(state);
  // Three is the most keys written; kinds without a substate write only two.
  yaml::MappingBuilder mapping(3);
  mapping.add("state", yaml::Value(kind));
  if (!substate.empty()) mapping.add("subState", yaml::Value(substate));
  mapping.add("additionalInfo", yaml::Value(additional_info));
  return mapping.build();
}

yaml::Result<ExecutionState> ExecutionState::from_yaml(const yaml::Value& value) {
  // This is a placeholder, and its state is overwritten once the kind and substate have been read.
  ExecutionState result{Removed{}, {}};
  Kind kind = Kind::Removed;
  yaml::RecordReader record(value, "struct ExecutionState");
  record.required("state", kind, [](const yaml::Value& v) {
    return yaml::read_enum(v, "ExecutionStateEnum", kKindNames);
  });
  record.optional("additionalInfo", result.additional_info, yaml::read_string);
  // Finishing here means an error in `state` or `additionalInfo` is reported before any problem
  // with subState.
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  // record.field gives null when subState is absent, which read_state treats as missing for kinds
  // that need it.
  auto state = read_state(kind, record.field("subState"), record.mark());
  if (!state) return std::unexpected(state.error());
  result.state = *state;
  return result;
}

krondix_base::ExecutionState ExecutionState::to_proto() const {
  krondix_base::ExecutionState message;
  message.set_additional_info(additional_info);
  std::visit(
      Overloaded{
          [&](const AgentDisconnected&) {
            message.set_agent_disconnected(krondix_base::AGENT_DISCONNECTED);
          },
          [&](const Pending& s) {
            // The table is indexed by the enum's declaration position, so its order must match the
            // enum: Starting is index 2 and gives PENDING_STARTING.
            static constexpr krondix_base::PendingSubstate kNumbers[] = {
                krondix_base::PENDING_INITIAL, krondix_base::PENDING_WAITING_TO_START,
                krondix_base::PENDING_STARTING, krondix_base::PENDING_STARTING_FAILED};
            message.set_pending(kNumbers[static_cast<int>(s.substate)]);
          },
          [&](const Running&) { message.set_running(krondix_base::RUNNING_OK); },
          [&](const Stopping& s) {
            // The order must match StoppingSubstate, so DeleteFailed at index 3 gives
            // STOPPING_DELETE_FAILED.
            static constexpr krondix_base::StoppingSubstate kNumbers[] = {
                krondix_base::STOPPING_STOPPING, krondix_base::STOPPING_WAITING_TO_STOP,
                krondix_base::STOPPING_REQUESTED_AT_RUNTIME, krondix_base::STOPPING_DELETE_FAILED};
            message.set_stopping(kNumbers[static_cast<int>(s.substate)]);
          },
          [&](const Succeeded&) { message.set_succeeded(krondix_base::SUCCEEDED_OK); },
          [&](const Failed& s) {
            static constexpr krondix_base::FailedSubstate kNumbers[] = {
                krondix_base::FAILED_EXEC_FAILED, krondix_base::FAILED_UNKNOWN,
                krondix_base::FAILED_LOST};
            message.set_failed(kNumbers[static_cast<int>(s.substate)]);
          },
          [&](const NotScheduled&) { message.set_not_scheduled(krondix_base::NOT_SCHEDULED); },
          [&](const Removed&) { message.set_removed(krondix_base::REMOVED); },
      },
      state);
  return message;
}

ExecutionState ExecutionState::from_proto(const krondix_base::ExecutionState& message) {
  using Message = krondix_base::ExecutionState;
  // additional_info is copied in every case, and Failed(Unknown) stays when no oneof case is set.
  ExecutionState result{Failed{FailedSubstate::Unknown}, message.additional_info()};
  switch (message.execution_state_enum_case()) {
    case Message::kAgentDisconnected: result.state = AgentDisconnected{}; break;
    case Message::kPending: result.state = Pending{pending_from_number(message.pending())}; break;
    case Message::kRunning: result.state = Running{}; break;
    case Message::kStopping:
      result.state = Stopping{stopping_from_number(message.stopping())};
      break;
    case Message::kSucceeded: result.state = Succeeded{}; break;
    case Message::kFailed: result.state = Failed{failed_from_number(message.failed())}; break;
    case Message::kNotScheduled: result.state = NotScheduled{}; break;
    case Message::kRemoved: result.state = Removed{}; break;
    case Message::EXECUTION_STATE_ENUM_NOT_SET: break;
  }
  return result;
}

std::string ExecutionState::state_to_string() const {
  auto [kind, substate] = names_of(state);
  // For example, Removed gives "Removed" and Pending{Starting} gives "Pending(Starting)".
  if (substate.empty()) return std::string(kind);
  return fmt::format("{}({})", kind, substate);
}

}  // namespace krondo::common
