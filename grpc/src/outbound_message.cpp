#include "grpc/src/outbound_message.h"

#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/proto_buffer_writer.h>

#include "common/src/std_extensions/extended_result.h"

namespace krondo::grpc_middleware {

::grpc::ByteBuffer serialize(const grpc_api::FromServer& message) {
  ::grpc::ByteBuffer buffer;
  bool own_buffer = false;
  const ::grpc::Status status =
      ::grpc::SerializationTraits<grpc_api::FromServer>::Serialize(message, &buffer, &own_buffer);
  // Serializing a message we built ourselves cannot fail short of running out of memory.
  if (!status.ok())
    common::abort_with_message("could not serialize a message: " + status.error_message());
  return buffer;
}

}  // namespace krondo::grpc_middleware
