#pragma once

// The HTTP/2 transport settings of krondod's gRPC server, shared with the load tool's bare
// forwarding baseline so that the two differ only in the work behind the transport.

#include <grpcpp/server_builder.h>

namespace krondo::grpc_middleware {

void apply_transport_settings(::grpc::ServerBuilder& builder);

}  // namespace krondo::grpc_middleware
