#pragma once

// Agent identity from the client certificate of a mutual-TLS call: the DNS names of its
// subject alternative names are the names under which the agent may connect.

#include <grpcpp/security/auth_context.h>
#include <grpcpp/support/status.h>

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace krondo::grpc_middleware {

// The certificates (PEM) with which the peer of a call identified itself; empty on a
// plain-text call. gRPC does not expose the list the peer sent: its chain property lacks the
// peer's own certificate on the server side and may be empty for resumed sessions. The peer's
// certificate is what identifies it, so on a TLS call this is that one certificate.
std::vector<std::string> client_certificates(const ::grpc::AuthContext& context);

// The DNS names of the single client certificate, in order; none without certificates (any
// agent name is then accepted). Logs the subject and the names. A refusal is the status that
// ends the call: several certificates, no subject alternative names, or a certificate or
// extension that cannot be read; the last two are also logged, since they end only this call.
std::expected<std::vector<std::string>, ::grpc::Status> agent_names_from_certificates(
    std::span<const std::string> certificates);

}  // namespace krondo::grpc_middleware
