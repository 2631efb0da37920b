#pragma once

// The PEM material that the server's TLS set-up installs, checked and picked from the texts of a
// TLSConfig before the server listens, so that unusable material stops start-up with a clear
// message instead of failing every handshake later.

#include <expected>
#include <string>

#include "grpc/src/security.h"

namespace krondo::grpc_middleware {

struct ServerTlsMaterial {
  std::string ca_pem;     // every certificate of the CA text
  std::string chain_pem;  // every certificate of the certificate text, in order
  std::string key_pem;    // the first usable private key of the key text
};

// The material to install, or a short description of why the texts cannot be used: a key text
// without an RSA (PKCS #1), PKCS #8 or EC (SEC1) private key block, a certificate or CA text
// without certificates, or a certificate block that does not parse.
std::expected<ServerTlsMaterial, std::string> server_tls_material(const TLSConfig& config);

}  // namespace krondo::grpc_middleware
