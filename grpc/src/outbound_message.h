#pragma once

// Wire messages ready for a response stream: serialized once, shared by reference among every
// connection that receives the same bytes.

#include <grpcpp/support/byte_buffer.h>

#include "grpc_api.pb.h"

namespace krondo::grpc_middleware {

::grpc::ByteBuffer serialize(const grpc_api::FromServer& message);

}  // namespace krondo::grpc_middleware
