#pragma once

// Translation of what a connection's peer sends, after its handshake, into messages for the
// server core. Request ids are prefixed with the connection name so that responses can be
// routed back.
//
// The translation does not send anything itself: the connection queues the resulting message
// without blocking and reads on once it is queued.

#include <string_view>
#include <variant>

#include "common/src/commands.h"
#include "grpc/src/grpc_middleware_error.h"
#include "grpc_api.pb.h"

namespace krondo::grpc_middleware {

// Queue this message for the server core, then read on.
struct Forward {
  common::ToServer message;
};
// Nothing to send; read on.
struct KeepReading {};
// The peer said goodbye: stop reading, without error.
struct StopReading {};

using ProxyStep = std::variant<Forward, KeepReading, StopReading, GrpcMiddlewareError>;

ProxyStep translate_to_server(std::string_view connection_name, grpc_api::ToServer message);

// The error for a message the server core's channel refused because the core is gone.
GrpcMiddlewareError channel_closed_error();

}  // namespace krondo::grpc_middleware
