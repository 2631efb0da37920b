/*
 * Implements `FromServerChannel`: each operation packs its arguments into a single `FromServer`
 * message and pushes it through `send`. `send` turns a failed channel send into a
 * `FromServerInterfaceError` that carries the channel error's text. Answers to requests are
 * `krondix_base::Response` messages that have the request id set and one payload field filled: a
 * complete state, an update success or an error.
 */
#include "common/src/from_server_interface.h"

namespace krondo::common {

FromServerInterface::Result FromServerChannel::send(FromServer message) {
  // A closed channel's error text, for example "channel closed", is wrapped and displays as
  // "FromServerInterfaceError: 'channel closed'".
  if (auto sent = sender_.send(std::move(message)); !sent) {
    return std::unexpected(FromServerInterfaceError{sent.error().to_string()});
  }
  return {};
}

FromServerInterface::Result FromServerChannel::server_hello(
    std::optional<std::string> agent_name, std::vector<WorkloadSpec> added_workloads) {
  return send(ServerHello{std::move(agent_name), std::move(added_workloads)});
}

FromServerInterface::Result FromServerChannel::update_workload_state(
    std::vector<WorkloadState> workload_states) {
  return send(UpdateWorkloadState{std::move(workload_states)});
}

FromServerInterface::Result FromServerChannel::complete_state(
    std::string request_id, krondix_base::CompleteState complete_state) {
  krondix_base::Response response;
  response.set_request_id(std::move(request_id));
  *response.mutable_complete_state() = std::move(complete_state);
  return send(std::move(response));
}

FromServerInterface::Result FromServerChannel::update_state_success(
    std::string request_id, std::vector<std::string> added_workloads,
    std::vector<std::string> deleted_workloads) {
  krondix_base::Response response;
  response.set_request_id(std::move(request_id));
  krondix_base::UpdateStateSuccess* success = response.mutable_update_state_success();
  // The vectors are taken by value, so each name can be moved into the repeated field without
  // being copied.
  for (std::string& name : added_workloads) success->add_added_workloads(std::move(name));
  for (std::string& name : deleted_workloads) success->add_deleted_workloads(std::move(name));
  return send(std::move(response));
}

FromServerInterface::Result FromServerChannel::error(std::string request_id, std::string message) {
  krondix_base::Response response;
  response.set_request_id(std::move(request_id));
  response.mutable_error()->set_message(std::move(message));
  return send(std::move(response));
}

}  // namespace krondo::common
