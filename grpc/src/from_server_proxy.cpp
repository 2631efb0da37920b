/*
 * Turns each message of the server core into wire messages and places them in the outbound
 * channels of the connections they concern. The free function owns a Forwarder and feeds it one
 * message at a time. The Forwarder dispatches on the message's alternative, looks the target
 * connections up in the shared sender map by name, serializes a grpc_api::FromServer and hands it
 * to send_to. Every failed lookup or send is logged and skipped, so one missing or broken
 * connection never stops the loop; only Stop does.
 */
#include "grpc/src/from_server_proxy.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "common/src/logging/log.h"
#include "common/src/request_id_prepending.h"
#include "grpc/src/outbound_message.h"
#include "grpc/src/workload_conversion.h"

namespace krondo::grpc_middleware {
namespace {

constexpr std::string_view kTarget = "grpc::from_server_proxy";

class Forwarder {
 public:
  Forwarder(AgentSendersMap agent_senders, std::chrono::milliseconds stall_timeout)
      : agent_senders_(std::move(agent_senders)), stall_timeout_(stall_timeout) {}

  // Returns false when the loop must end.
  bool handle(common::FromServer message) {
    // Each alternative has its own overload below, and that overload's result decides whether the
    // loop goes on.
    return std::visit([this](auto&& alternative) { return handle(std::move(alternative)); },
                      std::move(message));
  }

 private:
  bool handle(common::ServerHello hello) {
    if (log::enabled(log::Level::Trace, kTarget)) {
      log::trace(kTarget, "Received ServerHello from krondod: {}.", common::FromServer(hello));
    }
    // A hello without an agent name is looked up under an empty name, so it is normally logged as
    // unknown and dropped.
    const std::string name = hello.agent_name.value_or("");
    auto sender = agent_senders_.get(name);
    if (!sender) {
      log::warn(kTarget, "Unknown krondel with name: '{}'", name);
      return true;
    }
    grpc_api::FromServer wire;
    auto* added = wire.mutable_server_hello()->mutable_added_workloads();
    added->Reserve(static_cast<int>(hello.added_workloads.size()));
    for (auto& workload : hello.added_workloads) {
      *added->Add() = grpc_conversion::to_added_workload(std::move(workload));
    }
    // A failed send is logged but the handler still returns true, so the loop goes on serving the
    // remaining connections.
    if (!send_to(name, *sender, serialize(wire))) {
      log::warn(kTarget, "Could not send added workloads to started krondel '{}'", name);
    }
    return true;
  }

  bool handle(common::UpdateWorkload update) {
    if (log::enabled(log::Level::Trace, kTarget)) {
      log::trace(kTarget, "Received UpdateWorkload from krondod: {}.", common::FromServer(update));
    }
    // Added and deleted workloads are grouped by the agent that runs them, so each agent gets one
    // message holding only its own share.
    auto per_agent = common::get_workloads_per_agent(std::move(update.added_workloads),
                                                     std::move(update.deleted_workloads));
    for (auto& [agent, workloads] : per_agent) {
      auto& [added, deleted] = workloads;
      auto sender = agent_senders_.get(agent);
      // Workloads for an agent that is not connected are dropped here, not kept for later.
      if (!sender) {
        log::info(kTarget,
                  "Agent {} not found, workloads not sent. Waiting for krondel to connect.", agent);
        continue;
      }
      log::trace(kTarget,
                 "Sending added and deleted workloads to krondel '{}'.\n\tAdded workloads: "
                 "[{}].\n\tDeleted workloads: [{}].",
                 agent, fmt::join(added, ", "), fmt::join(deleted, ", "));
      grpc_api::FromServer wire;
      auto* message = wire.mutable_update_workload();
      for (auto& workload : added) {
        *message->add_added_workloads() = grpc_conversion::to_added_workload(std::move(workload));
      }
      for (auto& workload : deleted) {
        *message->add_deleted_workloads() =
            grpc_conversion::to_deleted_workload(std::move(workload));
      }
      if (!send_to(agent, *sender, serialize(wire))) {
        log::warn(kTarget, "Could not send added and deleted workloads to krondel '{}'", agent);
      }
    }
    return true;
  }

  bool handle(common::UpdateWorkloadState update) {
    log::trace(kTarget, "Received UpdateWorkloadState from krondod: {}", update);
    // Every state is converted once; each connection then gets those of other agents.
    std::vector<krondix_base::WorkloadState> converted;
    converted.reserve(update.workload_states.size());
    for (const auto& state : update.workload_states) converted.push_back(state.to_proto());

    // Connections that run none of the workloads (clients, agents without workloads here)
    // receive the same bytes, serialized once.
    std::optional<::grpc::ByteBuffer> all_states;
    // Every registered name is visited, clients included; a client's name matches no workload's
    // agent, so a client gets all states.
    for (const std::string& name : agent_senders_.get_all_agent_names()) {
      std::vector<std::size_t> selected;
      // With states nginx@agent_A, api@agent_B and db@agent_A, agent_A selects index 1, agent_B
      // selects indices 0 and 2, and a client selects all three.
      for (std::size_t i = 0; i < update.workload_states.size(); ++i) {
        if (update.workload_states[i].instance_name.agent_name != name) selected.push_back(i);
      }
      if (selected.empty()) {
        log::trace(kTarget, "Skipping sending workload states to krondel '{}'. Nothing to send.",
                   name);
        continue;
      }
      // The names were listed before this loop, so a connection may have gone since; it is then
      // skipped.
      auto sender = agent_senders_.get(name);
      if (!sender) {
        log::info(kTarget,
                  "Skipping sending workload states to krondel '{}'. Agent disappeared in the "
                  "meantime.",
                  name);
        continue;
      }
      // The text is built only when trace logging is on, sparing the formatting otherwise.
      if (log::enabled(log::Level::Trace, kTarget)) {
        std::string states;
        for (const std::size_t i : selected) {
          if (!states.empty()) states += ", ";
          states += fmt::format("{}", update.workload_states[i]);
        }
        log::trace(kTarget, "Sending workload states to krondel '{}': [{}].", name, states);
      }
      ::grpc::ByteBuffer message;
      // Equal sizes mean every index was selected, in order, so the content matches the shared
      // message. That message is serialized lazily, at most once per update, and copied for each
      // further connection.
      if (selected.size() == converted.size()) {
        if (!all_states) all_states = serialize(states_message(converted, selected));
        message = *all_states;
      } else {
        message = serialize(states_message(converted, selected));
      }
      if (!send_to(name, *sender, std::move(message))) {
        log::warn(kTarget, "Could not send workload states to krondel '{}'", name);
      }
    }
    return true;
  }

  bool handle(krondix_base::Response response) {
    // The request id starts with the name of the connection that asked: for "cli-conn-2@17" the
    // name is cli-conn-2 and the rest is "17". An id without that prefix yields an empty name,
    // which is logged as unknown.
    auto [name, request_id] = common::detach_prefix_from_request_id(response.request_id());
    auto sender = agent_senders_.get(name);
    if (!sender) {
      log::warn(kTarget, "Unknown krondel with name: '{}'", name);
      return true;
    }
    if (log::enabled(log::Level::Trace, kTarget)) {
      log::trace(kTarget, "Sending response to krondel '{}': {}.", name,
                 response_content(response));
    }
    // The peer gets back the id it sent, without the prefix.
    response.set_request_id(std::move(request_id));
    grpc_api::FromServer wire;
    *wire.mutable_response() = std::move(response);
    if (!send_to(name, *sender, serialize(wire))) {
      log::warn(kTarget, "Could not send response to krondel '{}'", name);
    }
    return true;
  }

  bool handle(common::Stop) {
    log::debug(kTarget, "Received Stop from krondod.");
    // False ends the loop, so messages queued after Stop are never read.
    return false;
  }

  // The debug form of the optional response content.
  static std::string response_content(const krondix_base::Response& response) {
    switch (response.response_content_case()) {
      case krondix_base::Response::kError:
        return "Error { " + response.error().ShortDebugString() + " }";
      case krondix_base::Response::kCompleteState:
        return "CompleteState { " + response.complete_state().ShortDebugString() + " }";
      case krondix_base::Response::kUpdateStateSuccess:
        return "UpdateStateSuccess { " + response.update_state_success().ShortDebugString() + " }";
      case krondix_base::Response::RESPONSE_CONTENT_NOT_SET: break;
    }
    // Reached for RESPONSE_CONTENT_NOT_SET and for any case the switch does not list.
    return "no content";
  }

  static grpc_api::FromServer states_message(
      const std::vector<krondix_base::WorkloadState>& converted,
      const std::vector<std::size_t>& selected) {
    grpc_api::FromServer wire;
    auto* states = wire.mutable_update_workload_state()->mutable_workload_states();
    states->Reserve(static_cast<int>(selected.size()));
    // States are copied, not moved, because converted is shared by every connection of the update.
    for (const std::size_t i : selected) *states->Add() = converted[i];
    return wire;
  }

  // Waits for room in the connection's outbound channel; false when the connection is gone or
  // has stalled. A connection whose peer takes nothing for the whole time-out (it does not read,
  // or its network went away without a word) is ended: waiting longer would hold up every other
  // connection and the server core behind it.
  bool send_to(const std::string& name, OutboundSender& sender, ::grpc::ByteBuffer message) {
    auto sent = sender.send_within(OutboundItem(std::move(message)), stall_timeout_);
    if (sent) return true;
    // Only a channel still full after the whole wait counts as a stall and ends the connection;
    // any other error just fails this send.
    if (sent.error().kind == common::TrySendError<OutboundItem>::Kind::Full) {
      log::warn(kTarget, "Ending the connection '{}': it has taken no message for {} ms.", name,
                stall_timeout_.count());
      agent_senders_.end_connection(name, sender);
    }
    return false;
  }

  AgentSendersMap agent_senders_;
  const std::chrono::milliseconds stall_timeout_;
};

}  // namespace

void forward_from_krondo_to_proto(AgentSendersMap agent_senders,
                                  common::Receiver<common::FromServer>& receiver,
                                  std::chrono::milliseconds stall_timeout) {
  Forwarder forwarder(std::move(agent_senders), stall_timeout);
  // The loop ends when receive yields nothing or a handler returns false, which only the Stop
  // handler does.
  while (auto message = receiver.receive()) {
    if (!forwarder.handle(std::move(*message))) return;
  }
}

}  // namespace krondo::grpc_middleware
