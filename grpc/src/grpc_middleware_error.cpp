/*
 * Turns gRPC statuses and middleware error variants into the text shown to users and in debug
 * output. Two internal lookups map a gRPC status code and an error kind to their names.
 * status_text joins the code name with the quoted status message. from_status picks the kind from
 * the status code and stores that text, and to_string and debug_string render a stored error in
 * display form and in debug form.
 */
#include "grpc/src/grpc_middleware_error.h"

#include <fmt/format.h>

#include <array>

#include "common/src/quoted.h"

namespace krondo::grpc_middleware {
namespace {

std::string_view code_name(::grpc::StatusCode code) {
  // Indexed by the numeric value of the status code, so the entries must keep gRPC's code order,
  // from OK at 0 up to UNAUTHENTICATED at 16.
  static constexpr std::array<std::string_view, 17> kNames{"OK",
                                                           "CANCELLED",
                                                           "UNKNOWN",
                                                           "INVALID_ARGUMENT",
                                                           "DEADLINE_EXCEEDED",
                                                           "NOT_FOUND",
                                                           "ALREADY_EXISTS",
                                                           "PERMISSION_DENIED",
                                                           "RESOURCE_EXHAUSTED",
                                                           "FAILED_PRECONDITION",
                                                           "ABORTED",
                                                           "OUT_OF_RANGE",
                                                           "UNIMPLEMENTED",
                                                           "INTERNAL",
                                                           "UNAVAILABLE",
                                                           "DATA_LOSS",
                                                           "UNAUTHENTICATED"};
  const auto index = static_cast<std::size_t>(code);
  // A code outside the table, such as one cast from 17 or above, falls back to "UNKNOWN" instead
  // of reading past the array.
  return index < kNames.size() ? kNames[index] : "UNKNOWN";
}

std::string_view kind_name(GrpcMiddlewareError::Kind kind) {
  using Kind = GrpcMiddlewareError::Kind;
  switch (kind) {
    case Kind::StartError: return "StartError";
    case Kind::ReceiveError: return "ReceiveError";
    case Kind::SendError: return "SendError";
    case Kind::ConversionError: return "ConversionError";
    case Kind::ConnectionInterrupted: return "ConnectionInterrupted";
    case Kind::VersionMismatch: return "VersionMismatch";
  }
  // Reached only when kind holds a value outside the enumerators, since the switch returns for
  // each of the six listed.
  return "Unknown";
}

}  // namespace

std::string status_text(const ::grpc::Status& status) {
  return fmt::format("status: {}, message: {}", code_name(status.error_code()),
                     common::quoted(status.error_message()));
}

GrpcMiddlewareError GrpcMiddlewareError::from_status(const ::grpc::Status& status) {
  // Only FAILED_PRECONDITION counts as a version mismatch; every other code, OK included, becomes
  // ConnectionInterrupted.
  const Kind kind = status.error_code() == ::grpc::StatusCode::FAILED_PRECONDITION
                        ? Kind::VersionMismatch
                        : Kind::ConnectionInterrupted;
  return GrpcMiddlewareError{kind, status_text(status)};
}

std::string GrpcMiddlewareError::to_string() const {
  switch (kind) {
    // The two stream-failure kinds read as phrases instead of enum names; for example,
    // VersionMismatch with text "x" gives "Version mismatch: 'x'".
    case Kind::ConnectionInterrupted: return "Connection interrupted: '" + text + "'";
    case Kind::VersionMismatch: return "Version mismatch: '" + text + "'";
    // The other four kinds use the enum name, so StartError with text "busy" renders as
    // "StartError: 'busy'".
    default: return fmt::format("{}: '{}'", kind_name(kind), text);
  }
}

std::string GrpcMiddlewareError::debug_string() const {
  // Unlike to_string, this passes the text through common::quoted, so it appears in double quotes
  // with embedded quotes escaped.
  return fmt::format("{}({})", kind_name(kind), common::quoted(text));
}

}  // namespace krondo::grpc_middleware
