#pragma once

// The forwarder of everything the server core says: reads the from-server channel and puts
// wire messages into the outbound channels of the connections they are meant for.
//
// Runs on a thread of its own; it is the only reader of the from-server channel. A send waits
// while a connection's outbound channel is full.

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "grpc/src/agent_senders_map.h"

namespace krondo::grpc_middleware {

// Returns once a Stop message arrives or every sender of the channel is gone.
void forward_from_krondo_to_proto(AgentSendersMap agent_senders,
                                  common::Receiver<common::FromServer>& receiver);

}  // namespace krondo::grpc_middleware
