/*
 * Implements the to-server interface over a channel sender: each operation wraps its arguments
 * into one ToServer message and passes it to send.
 */
#include "common/src/to_server_interface.h"

namespace krondo::common {

ToServerInterface::Result ToServerChannel::send(ToServer message) {
  // A failed send on the channel is the only failure; its error text is wrapped in a
  // ToServerError.
  if (auto sent = sender_.send(std::move(message)); !sent) {
    return std::unexpected(ToServerError{sent.error().to_string()});
  }
  return {};
}

ToServerInterface::Result ToServerChannel::agent_hello(std::string agent_name) {
  return send(AgentHello{std::move(agent_name)});
}

ToServerInterface::Result ToServerChannel::agent_load_status(AgentLoadStatus status) {
  // The status is passed to send without a wrapper.
  return send(std::move(status));
}

ToServerInterface::Result ToServerChannel::agent_gone(std::string agent_name) {
  return send(AgentGone{std::move(agent_name)});
}

ToServerInterface::Result ToServerChannel::update_state(std::string request_id, CompleteState state,
                                                        std::vector<std::string> update_mask) {
  // Both request kinds carry the caller's request id beside their payload, which here is the state
  // and its update mask.
  return send(
      Request{std::move(request_id), UpdateStateRequest{std::move(state), std::move(update_mask)}});
}

ToServerInterface::Result ToServerChannel::update_workload_state(
    std::vector<WorkloadState> workload_states) {
  return send(UpdateWorkloadState{std::move(workload_states)});
}

ToServerInterface::Result ToServerChannel::request_complete_state(
    std::string request_id, std::vector<std::string> field_mask) {
  return send(Request{std::move(request_id), CompleteStateRequest{std::move(field_mask)}});
}

}  // namespace krondo::common
