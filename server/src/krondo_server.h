#pragma once

// The server core: the single owner of the desired state, the execution states of all
// workload instances and the connected agents. It applies the startup state once, then takes
// the middleware's messages one at a time and answers each completely before the next.
//
// Runs on one thread of its own; no locks. Sends wait while the from-server channel is full.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "common/src/from_server_interface.h"
#include "common/src/objects/complete_state.h"
#include "common/src/objects/workload_states_map.h"
#include "server/src/krondo_server/server_state.h"

namespace krondo::server {

class KrondoServer {
 public:
  KrondoServer(common::Receiver<common::ToServer> receiver,
               common::Sender<common::FromServer> to_agents);

  // Applies the startup state (if any), then runs the event loop until Stop or the end of the
  // channel. Fails with the error text when the startup state is rejected.
  std::expected<void, std::string> start(std::optional<common::CompleteState> startup_state);

  // The deleted workloads that agents must still be told about. Those that no agent can have
  // started are reported Removed at once (one UpdateWorkloadState) and dropped from the list.
  std::vector<common::DeletedWorkload> handle_not_started_deleted_workloads(
      std::vector<common::DeletedWorkload> deleted);

 private:
  void listen_to_agents();
  // Returns false when the loop must end.
  bool handle(common::ToServer message);
  void handle(common::AgentHello hello);
  void handle(common::AgentLoadStatus status);
  void handle(common::AgentGone gone);
  void handle(common::Request request);
  void handle_complete_state_request(std::string request_id, common::CompleteStateRequest request);
  void handle_update_state_request(std::string request_id, common::UpdateStateRequest request);
  void handle(common::UpdateWorkloadState update);

  void send_update_workload(std::vector<common::WorkloadSpec> added,
                            std::vector<common::DeletedWorkload> deleted);

  ServerState server_state_;
  common::Receiver<common::ToServer> receiver_;
  common::Sender<common::FromServer> to_agents_sender_;
  common::FromServerChannel to_agents_;
  common::WorkloadStatesMap workload_states_map_;
};

}  // namespace krondo::server
