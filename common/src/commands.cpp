/*
 * Renders the `ToServer` and `FromServer` variants, and `UpdateWorkloadState`, as one-line debug
 * text for fmt. Each alternative prints its name and then its fields by name, with strings quoted
 * through the `{:?}` specifier and vectors joined with ", " inside brackets. `std::visit` over an
 * `Overloaded` set of lambdas picks the branch. Both variants format `UpdateWorkloadState` through
 * its own formatter, so it renders identically in either direction. Protobuf responses fall back
 * to the message's own short debug text.
 */
#include "common/src/commands.h"

#include <fmt/ranges.h>

namespace {

// Merges the lambdas into one callable that has each lambda's `operator()` as an overload;
// aggregate class template argument deduction lets `Overloaded{...}` deduce `Ts` without a
// deduction guide.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

using namespace krondo::common;

auto fmt::formatter<UpdateWorkloadState>::format(const UpdateWorkloadState& message,
                                                 fmt::format_context& context) const
    -> fmt::format_context::iterator {
  // Doubled braces print literal braces, so the output looks like "UpdateWorkloadState {
  // workload_states: [a, b] }". Each `WorkloadState` needs a formatter of its own for the join to
  // compile.
  return fmt::format_to(context.out(), "UpdateWorkloadState {{ workload_states: [{}] }}",
                        fmt::join(message.workload_states, ", "));
}

auto fmt::formatter<ToServer>::format(const ToServer& message, fmt::format_context& context) const
    -> fmt::format_context::iterator {
  auto out = context.out();
  // Every lambda returns the iterator from `format_to`, which `std::visit` needs because all
  // branches must share one return type; an unhandled alternative fails to compile.
  return std::visit(
      Overloaded{
          [&](const AgentHello& m) {
            // `{:?}` quotes and escapes the name: an agent named A prints as AgentHello {
            // agent_name: "A" }.
            return fmt::format_to(out, "AgentHello {{ agent_name: {:?} }}", m.agent_name);
          },
          [&](const AgentLoadStatus& m) {
            // `cpu_usage` and `free_memory` are wrapper structs, so their inner fields are
            // printed.
            return fmt::format_to(out,
                                  "AgentLoadStatus {{ agent_name: {:?}, cpu_usage: {}, "
                                  "free_memory: {} }}",
                                  m.agent_name, m.cpu_usage.cpu_usage, m.free_memory.free_memory);
          },
          [&](const AgentGone& m) {
            return fmt::format_to(out, "AgentGone {{ agent_name: {:?} }}", m.agent_name);
          },
          // The whole state of an update: the facade formats a record only when it is enabled,
          // so a large state costs nothing in the records that are not written.
          [&](const Request& m) {
            // `request_content` has only two alternatives, so when this is not an update, the
            // `std::get` below takes the other alternative, `CompleteStateRequest`.
            if (const auto* update = std::get_if<UpdateStateRequest>(&m.request_content)) {
              return fmt::format_to(out,
                                    "Request {{ request_id: {:?}, request_content: "
                                    "UpdateStateRequest {{ state: {}, update_mask: {} }} }}",
                                    m.request_id, update->state, update->update_mask);
            }
            // An empty mask prints as CompleteStateRequest { field_mask: [] }, which the channel
            // test checks.
            return fmt::format_to(out,
                                  "Request {{ request_id: {:?}, request_content: "
                                  "CompleteStateRequest {{ field_mask: {} }} }}",
                                  m.request_id,
                                  std::get<CompleteStateRequest>(m.request_content).field_mask);
          },
          [&](const UpdateWorkloadState& m) { return fmt::format_to(out, "{}", m); },
          [&](const Stop&) { return fmt::format_to(out, "Stop"); },
          [&](const Goodbye&) { return fmt::format_to(out, "Goodbye"); },
      },
      message);
}

auto fmt::formatter<FromServer>::format(const FromServer& message,
                                        fmt::format_context& context) const
    -> fmt::format_context::iterator {
  auto out = context.out();
  return std::visit(
      Overloaded{
          [&](const ServerHello& m) {
            // Both arms of the conditional become `std::string`, so a present name prints quoted
            // and a missing one prints as a bare None.
            return fmt::format_to(out, "ServerHello {{ agent_name: {}, added_workloads: [{}] }}",
                                  m.agent_name ? fmt::format("{:?}", *m.agent_name) : "None",
                                  fmt::join(m.added_workloads, ", "));
          },
          [&](const UpdateWorkload& m) {
            return fmt::format_to(
                out, "UpdateWorkload {{ added_workloads: [{}], deleted_workloads: [{}] }}",
                fmt::join(m.added_workloads, ", "), fmt::join(m.deleted_workloads, ", "));
          },
          [&](const UpdateWorkloadState& m) { return fmt::format_to(out, "{}", m); },
          [&](const krondix_base::Response& m) {
            // The protobuf response is not formatted field by field; its `ShortDebugString` is
            // embedded as-is.
            return fmt::format_to(out, "Response {{ {} }}", m.ShortDebugString());
          },
          [&](const Stop&) { return fmt::format_to(out, "Stop"); },
      },
      message);
}
