/*
 * Runs the server's single event loop over the desired state, the execution states of workload
 * instances and the connected agents. `start` optionally applies a startup state, seeds the
 * workload states and sends the first UpdateWorkload, then hands control to `listen_to_agents`.
 * That loop passes each incoming message to one `handle` overload. Handlers change `server_state_`
 * and `workload_states_map_` and answer through `to_agents_`, except UpdateWorkload, which goes
 * out on the raw `to_agents_sender_`. Every send is wrapped in `value_or_abort`, so no handler
 * carries on past a failed send.
 */
#include "server/src/krondo_server.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/src/logging/log.h"
#include "common/src/quoted.h"
#include "common/src/std_extensions/extended_result.h"
#include "yaml/src/emit.h"

namespace krondo::server {
namespace {

// Target of every log record this file writes, so filters such as "krondod::krondo_server=debug"
// select them.
constexpr std::string_view kTarget = "krondod::krondo_server";

template <typename T>
std::string debug_list(const std::vector<T>& items) {
  // For example, two items "a" and "b" format as "[a, b]"; used only inside debug-enabled checks,
  // so the list is built only when it will be logged.
  return fmt::format("[{}]", fmt::join(items, ", "));
}

std::vector<std::string> instance_names(const auto& workloads) {
  std::vector<std::string> names;
  names.reserve(workloads.size());
  // Collects the names before the workloads are moved away, for the success reply.
  for (const auto& workload : workloads) names.push_back(workload.instance_name.to_string());
  return names;
}

}  // namespace

// Members initialize in declaration order, and `to_agents_sender_` is declared before
// `to_agents_`, so the copy is taken before the move; reversing those declarations would copy a
// moved-from sender.
KrondoServer::KrondoServer(common::Receiver<common::ToServer> receiver,
                           common::Sender<common::FromServer> to_agents)
    : receiver_(std::move(receiver)),
      to_agents_sender_(to_agents),
      to_agents_(std::move(to_agents)) {}

std::expected<void, std::string> KrondoServer::start(
    std::optional<common::CompleteState> startup_state) {
  if (!startup_state) {
    log::info(kTarget, "No startup manifest provided -> waiting for new workloads from the CLI");
  } else {
    // A startup state with an unsupported API version fails `start` before anything is stored or
    // sent.
    if (auto version = common::State::verify_api_version(startup_state->desired_state.api_version);
        !version) {
      return std::unexpected(std::move(version.error()));
    }
    // An empty update mask is passed, so the whole startup state is applied.
    auto outcome = server_state_.update(std::move(*startup_state), {});
    if (!outcome) return std::unexpected(outcome.error().to_string());
    // Any result other than AddedDeletedWorkloads means nothing changed, so nothing is sent.
    if (auto* changes = std::get_if<AddedDeletedWorkloads>(&*outcome)) {
      // States are seeded before the workloads are sent, so an agent saying hello later already
      // receives them.
      workload_states_map_.initial_state(changes->added);
      log::info(kTarget, "Starting...");
      send_update_workload(std::move(changes->added), std::move(changes->deleted));
    } else {
      log::info(kTarget, "No initial workloads to send to agents.");
    }
  }
  listen_to_agents();
  return {};
}

void KrondoServer::listen_to_agents() {
  log::debug(kTarget, "Start listening to agents...");
  // The loop ends when the channel yields no message or a handler returns false.
  while (auto message = receiver_.receive()) {
    if (!handle(std::move(*message))) return;
  }
}

bool KrondoServer::handle(common::ToServer message) {
  if (std::holds_alternative<common::Stop>(message)) {
    log::debug(kTarget, "Received Stop from communications krondod");
    return false;
  }
  if (std::holds_alternative<common::Goodbye>(message)) {
    log::warn(kTarget, "Received an unknown message from communications krondod: '{}'", message);
    return true;
  }
  std::visit(
      [this](auto&& alternative) {
        using Alternative = std::decay_t<decltype(alternative)>;
        // The generic lambda is compiled for every alternative; Stop and Goodbye, already answered
        // above, are excluded because no dedicated overload takes them.
        if constexpr (!std::is_same_v<Alternative, common::Stop> &&
                      !std::is_same_v<Alternative, common::Goodbye>) {
          handle(std::move(alternative));
        }
      },
      std::move(message));
  return true;
}

void KrondoServer::handle(common::AgentHello hello) {
  const std::string& agent_name = hello.agent_name;
  log::info(kTarget, "Received AgentHello from '{}'", agent_name);

  // A new agent first learns the states of the other agents' workloads, then its own workloads in
  // the ServerHello.
  auto states = workload_states_map_.get_workload_state_excluding_agent(agent_name);
  if (states.empty()) {
    log::debug(kTarget, "No workload states to send.");
  } else {
    if (log::enabled(log::Level::Debug, kTarget)) {
      log::debug(kTarget,
                 "Sending initial UpdateWorkloadState to krondel '{}' with workload states: '{}'",
                 agent_name, debug_list(states));
    }
    common::value_or_abort(to_agents_.update_workload_state(std::move(states)));
  }

  std::vector<common::WorkloadSpec> added;
  // Only rendered workloads whose instance is placed on this agent are sent.
  for (const auto& [name, workload] : server_state_.rendered_workloads()) {
    if (workload.instance_name.agent_name == agent_name) added.push_back(workload);
  }
  if (log::enabled(log::Level::Debug, kTarget)) {
    log::debug(kTarget, "Sending initial ServerHello to krondel '{}' with added workloads: '{}'",
               agent_name, debug_list(added));
  }
  common::value_or_abort(to_agents_.server_hello(agent_name, std::move(added)));
  // The agent is recorded only after both replies are sent.
  server_state_.agents().entry(agent_name);
}

void KrondoServer::handle(common::AgentLoadStatus status) {
  log::trace(kTarget, "Received load status from krondel '{}': CPU usage: {}%, Free Memory: {}B",
             status.agent_name, status.cpu_usage.cpu_usage, status.free_memory.free_memory);
  server_state_.agents().update_resource_availability(std::move(status));
}

void KrondoServer::handle(common::AgentGone gone) {
  log::debug(kTarget, "Received AgentGone from '{}'", gone.agent_name);
  server_state_.agents().remove(gone.agent_name);
  // `agent_disconnected` must run before the states are read, so the broadcast carries the
  // disconnected agent's updated states.
  workload_states_map_.agent_disconnected(gone.agent_name);
  common::value_or_abort(to_agents_.update_workload_state(
      workload_states_map_.get_workload_state_for_agent(gone.agent_name)));
}

void KrondoServer::handle(common::Request request) {
  std::visit(
      [this, &request](auto&& content) {
        using Content = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<Content, common::CompleteStateRequest>) {
          handle_complete_state_request(std::move(request.request_id), std::move(content));
        } else {
          // Every content other than CompleteStateRequest is routed here.
          handle_update_state_request(std::move(request.request_id), std::move(content));
        }
      },
      std::move(request.request_content));
}

void KrondoServer::handle_complete_state_request(std::string request_id,
                                                 common::CompleteStateRequest request) {
  log::debug(kTarget, "Received CompleteStateRequest with id '{}' and field mask: '{}'", request_id,
             common::quoted_list(request.field_mask));
  auto complete_state =
      server_state_.get_complete_state_by_field_mask(std::move(request), workload_states_map_);
  if (!complete_state) {
    log::error(kTarget, "Failed to get complete state: '{}'", complete_state.error());
    // On failure an empty CompleteState is sent, so the requester still gets an answer under its
    // request id.
    complete_state = krondix_base::CompleteState();
  }
  common::value_or_abort(
      to_agents_.complete_state(std::move(request_id), std::move(*complete_state)));
}

void KrondoServer::handle_update_state_request(std::string request_id,
                                               common::UpdateStateRequest request) {
  if (log::enabled(log::Level::Debug, kTarget)) {
    log::debug(kTarget, "Received UpdateState. State '{}', update mask '{}'",
               yaml::to_text(request.state.to_yaml()).value_or("?"),
               common::quoted_list(request.update_mask));
  }
  const common::State& desired = request.state.desired_state;
  auto verified = common::State::verify_api_version(desired.api_version);
  // The config format is checked only after the API version passes; the first error found is the
  // one reported.
  if (verified) verified = desired.verify_configs_format();
  if (!verified) {
    log::warn(kTarget,
              "The CompleteState in the request has wrong format. {} -> ignoring the request",
              verified.error());
    common::value_or_abort(to_agents_.error(std::move(request_id), std::move(verified.error())));
    return;
  }

  // A rejected update leaves the state as it was and answers the request id with the error text.
  auto outcome = server_state_.update(std::move(request.state), request.update_mask);
  if (!outcome) {
    std::string error = "Update rejected: '" + outcome.error().to_string() + "'";
    log::error(kTarget, "{}", error);
    common::value_or_abort(to_agents_.error(std::move(request_id), std::move(error)));
    return;
  }
  auto* changes = std::get_if<AddedDeletedWorkloads>(&*outcome);
  if (changes == nullptr) {
    log::debug(kTarget, "The current state and new state are identical -> nothing to do");
    // Identical states still get a success reply, with empty added and deleted lists.
    common::value_or_abort(to_agents_.update_state_success(std::move(request_id), {}, {}));
    return;
  }

  log::info(kTarget, "The update has {} new or updated workloads, {} workloads to delete",
            changes->added.size(), changes->deleted.size());
  workload_states_map_.initial_state(changes->added);
  // Names are taken before `changes` is moved from; the reply lists every deleted workload, even
  // those reported Removed at once below.
  std::vector<std::string> added_names = instance_names(changes->added);
  std::vector<std::string> deleted_names = instance_names(changes->deleted);
  auto deleted = handle_not_started_deleted_workloads(std::move(changes->deleted));
  send_update_workload(std::move(changes->added), std::move(deleted));
  log::debug(kTarget, "Send UpdateStateSuccess for request '{}'", request_id);
  common::value_or_abort(to_agents_.update_state_success(
      std::move(request_id), std::move(added_names), std::move(deleted_names)));
}

void KrondoServer::handle(common::UpdateWorkloadState update) {
  if (log::enabled(log::Level::Debug, kTarget)) {
    log::debug(kTarget, "Received UpdateWorkloadState: '{}'", debug_list(update.workload_states));
  }
  workload_states_map_.process_new_states(update.workload_states);
  // The same states are shown to the delete graph, then forwarded to all agents.
  server_state_.delete_graph().remove_deleted_workloads_from_delete_graph(update.workload_states);
  common::value_or_abort(to_agents_.update_workload_state(std::move(update.workload_states)));
}

std::vector<common::DeletedWorkload> KrondoServer::handle_not_started_deleted_workloads(
    std::vector<common::DeletedWorkload> deleted) {
  std::vector<common::DeletedWorkload> kept;
  std::vector<common::WorkloadState> not_started;
  // Example: a deleted workload on connected agent "B" is kept; on a disconnected agent with a
  // pending-initial state it is removed here; one with no state is kept; one with an empty agent
  // name is removed without further checks.
  for (auto& workload : deleted) {
    const auto& name = workload.instance_name;
    if (!name.agent_name.empty()) {
      if (server_state_.agents().contains_key(name.agent_name)) {
        kept.push_back(std::move(workload));
        continue;
      }
      const common::ExecutionState* state =
          workload_states_map_.get_workload_state_for_workload(name);
      if (state == nullptr || !state->is_pending_initial()) {
        kept.push_back(std::move(workload));
        continue;
      }
    }
    workload_states_map_.remove(name);
    not_started.push_back(common::WorkloadState{name, common::ExecutionState::removed()});
  }
  if (!not_started.empty()) {
    if (log::enabled(log::Level::Debug, kTarget)) {
      log::debug(kTarget, "Send UpdateWorkloadState for not started deleted workloads: '{}'",
                 debug_list(not_started));
    }
    // All such workloads are reported in one message, before the UpdateWorkload that carries the
    // kept deletions.
    common::value_or_abort(to_agents_.update_workload_state(std::move(not_started)));
  }
  return kept;
}

void KrondoServer::send_update_workload(std::vector<common::WorkloadSpec> added,
                                        std::vector<common::DeletedWorkload> deleted) {
  // UpdateWorkload is built directly as a FromServer and sent on the raw sender.
  common::value_or_abort(to_agents_sender_.send(
      common::FromServer(common::UpdateWorkload{std::move(added), std::move(deleted)})));
}

}  // namespace krondo::server
