#pragma once

// TLS settings of the server: reading PEM files and deciding between mutual TLS and insecure
// mode from the insecure flag and the three PEM texts.

#include <expected>
#include <optional>
#include <string>

namespace krondo::grpc_middleware {

// A PEM file that could not be opened or read; `message` names the file.
struct PemReadError {
  std::string message;
  std::string to_string() const { return message; }
};

// The whole content of the file at `path`, which must be UTF-8 text.
std::expected<std::string, PemReadError> read_pem_file(const std::string& path);

// The PEM texts (not paths) with which the server runs mutual TLS.
struct TLSConfig {
  std::string ca_pem;   // trust anchors for client certificates
  std::string crt_pem;  // the server's certificate chain, leaf first
  std::string key_pem;  // holds the server's private key

  // The warning to log when insecure mode is asked for while certificates are configured too.
  static std::optional<std::string> is_config_conflicting(
      bool insecure, const std::optional<std::string>& ca_pem,
      const std::optional<std::string>& crt_pem, const std::optional<std::string>& key_pem);

  // TLS when all three texts are present (whatever the flag says), insecure mode (nothing) when
  // none is present and the flag is set; any other combination is an error.
  static std::expected<std::optional<TLSConfig>, std::string> create(
      bool insecure, std::optional<std::string> ca_pem, std::optional<std::string> crt_pem,
      std::optional<std::string> key_pem);

  bool operator==(const TLSConfig&) const = default;
};

}  // namespace krondo::grpc_middleware
