#pragma once

// The forwarder of everything the server core says: reads the from-server channel and puts
// wire messages into the outbound channels of the connections they are meant for.
//
// Runs on a thread of its own; it is the only reader of the from-server channel. A send waits
// while a connection's outbound channel is full, up to the stall time-out; a connection that
// takes nothing for that long is ended.

#include <chrono>

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "grpc/src/agent_senders_map.h"

namespace krondo::grpc_middleware {

// How long the forwarder waits for room at one connection before it ends that connection.
inline constexpr std::chrono::milliseconds kConnectionStallTimeout{5000};

// Returns once a Stop message arrives or every sender of the channel is gone.
void forward_from_krondo_to_proto(
    AgentSendersMap agent_senders, common::Receiver<common::FromServer>& receiver,
    std::chrono::milliseconds stall_timeout = kConnectionStallTimeout);

}  // namespace krondo::grpc_middleware
