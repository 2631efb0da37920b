#pragma once

// The server's start-up settings, read from a TOML file and merged with the command line.

#include <expected>
#include <optional>
#include <string>

#include "common/src/socket_address.h"
#include "server/src/cli.h"

namespace krondo::server {

inline constexpr const char* kDefaultAddress = "127.0.0.1:25551";
inline constexpr const char* kConfigVersion = "v1";

// Why a configuration file could not be loaded.
struct ConversionErrors {
  enum class Kind {
    WrongVersion,             // carries the version found
    ConflictingCertificates,  // carries a message
    ServerConfigParseError,   // carries a message
    CertificateReadError,     // carries a message
  };
  Kind kind;
  std::string text;

  std::string to_string() const;
  bool operator==(const ConversionErrors&) const = default;
};

common::SocketAddress get_default_address();

struct ServerConfig {
  std::string version = kConfigVersion;
  std::optional<std::string> startup_manifest;
  common::SocketAddress address = get_default_address();
  std::optional<bool> insecure;
  std::optional<std::string> ca_pem;
  std::optional<std::string> crt_pem;
  std::optional<std::string> key_pem;
  // The PEM texts the server uses: given inline in the file, or read from the paths above.
  std::optional<std::string> ca_pem_content;
  std::optional<std::string> crt_pem_content;
  std::optional<std::string> key_pem_content;

  // The configuration when no file is read: the default address and TLS required.
  static ServerConfig default_config();

  static std::expected<ServerConfig, ConversionErrors> from_file(const std::string& path);

  // Values given on the command line or in the environment replace the file's. A certificate
  // path given there is read at once; an unreadable file leaves an empty text, which the TLS
  // set-up then rejects.
  void update_with_args(const Arguments& arguments);

  bool operator==(const ServerConfig&) const = default;
};

}  // namespace krondo::server
