#pragma once

// Errors of the communications middleware, one text each.

#include <grpcpp/support/status.h>

#include <string>

namespace krondo::grpc_middleware {

struct GrpcMiddlewareError {
  enum class Kind {
    StartError,             // the gRPC server ended with an error
    ReceiveError,           // a wire message without content
    SendError,              // the to-server channel refused a message
    ConversionError,        // a request that cannot be converted
    ConnectionInterrupted,  // a stream failed, or the forwarder of the server core ended
    VersionMismatch,        // a stream failed with FAILED_PRECONDITION
  };
  Kind kind;
  std::string text;

  // A stream's failure: VersionMismatch for FAILED_PRECONDITION, otherwise
  // ConnectionInterrupted, with the status's display text.
  static GrpcMiddlewareError from_status(const ::grpc::Status& status);

  // The display form, such as "StartError: '{text}'".
  std::string to_string() const;
  // The debug form naming the variant, such as "ConversionError(\"text\")".
  std::string debug_string() const;

  bool operator==(const GrpcMiddlewareError&) const = default;
};

// The display text of a gRPC status: "status: {code name}, message: \"{message}\"".
std::string status_text(const ::grpc::Status& status);

}  // namespace krondo::grpc_middleware
