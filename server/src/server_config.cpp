/*
 * Reads the server's TOML configuration into a ServerConfig and lets command-line arguments
 * override it. from_file reads the file, parses it with toml++ and copies each known key through
 * typed readers that stop at the first bad key. It then checks the version, rejects a certificate
 * given both as a path and as content, and loads each certificate path into its content field.
 * Failures become ConversionErrors, whose kind chooses the prefix that to_string puts before the
 * text. Parse and type errors carry the line and column where the offending node starts.
 */
#include "server/src/server_config.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <tuple>
#include <utility>

#include "common/src/std_extensions/extended_result.h"
#include "grpc/src/security.h"

namespace krondo::server {
namespace {

using ParseResult = std::expected<void, std::string>;

// Uses the start of the region, so a multi-line value is reported at its first line.
std::string position_prefix(const toml::source_region& source) {
  return fmt::format("TOML parse error at line {}, column {}", source.begin.line,
                     source.begin.column);
}

// Names a node's type for error texts; a node of type none falls through to "nothing".
std::string_view type_description(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    case toml::node_type::none: break;
  }
  return "nothing";
}

// For example, an integer given for `version` yields "...: invalid type for key `version`: found
// an integer, expected a string".
std::string wrong_type(const toml::node& node, std::string_view key, std::string_view expected) {
  return fmt::format("{}: invalid type for key `{}`: found {}, expected {}",
                     position_prefix(node.source()), key, type_description(node), expected);
}

// Reads an optional string key into `field`.
ParseResult read_string(const toml::table& table, std::string_view key,
                        std::optional<std::string>& field) {
  // A missing key is not an error and leaves the field as it was, so every key read this way is
  // optional.
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  const auto* value = node->as_string();
  // A key that is present but of another type is an error, even if its value could be converted.
  if (value == nullptr) return std::unexpected(wrong_type(*node, key, "a string"));
  field = value->get();
  return {};
}

// Same rules as read_string, applied to a boolean.
ParseResult read_bool(const toml::table& table, std::string_view key, std::optional<bool>& field) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  const auto* value = node->as_boolean();
  if (value == nullptr) return std::unexpected(wrong_type(*node, key, "a boolean"));
  field = value->get();
  return {};
}

// The reader of the `address` key: a string holding a socket address.
ParseResult convert_to_socket_address(const toml::table& table, common::SocketAddress& field) {
  // A missing address keeps whatever the field already holds.
  const toml::node* node = table.get("address");
  if (node == nullptr) return {};
  const auto* value = node->as_string();
  if (value == nullptr)
    return std::unexpected(wrong_type(*node, "address", "a socket address string"));
  // A string that does not parse as a socket address is reported with its text quoted.
  const auto address = common::SocketAddress::parse(value->get());
  if (!address) {
    return std::unexpected(fmt::format("{}: invalid socket address syntax for key `address`: '{}'",
                                       position_prefix(node->source()), value->get()));
  }
  field = *address;
  return {};
}

// Each reader runs only while all earlier ones succeeded, so only the first bad key is reported.
ParseResult read_table(const toml::table& table, ServerConfig& config) {
  // Read into a local so that a missing version can be reported separately; version is the only
  // required key.
  std::optional<std::string> version;
  ParseResult result = read_string(table, "version", version);
  if (result) result = read_string(table, "startup_manifest", config.startup_manifest);
  if (result) result = convert_to_socket_address(table, config.address);
  if (result) result = read_bool(table, "insecure", config.insecure);
  if (result) result = read_string(table, "ca_pem", config.ca_pem);
  if (result) result = read_string(table, "crt_pem", config.crt_pem);
  if (result) result = read_string(table, "key_pem", config.key_pem);
  if (result) result = read_string(table, "ca_pem_content", config.ca_pem_content);
  if (result) result = read_string(table, "crt_pem_content", config.crt_pem_content);
  if (result) result = read_string(table, "key_pem_content", config.key_pem_content);
  if (!result) return result;
  // A missing version is reported at the position of the whole table.
  if (!version) {
    return std::unexpected(
        fmt::format("{}: missing field `version`", position_prefix(table.source())));
  }
  config.version = std::move(*version);
  return {};
}

}  // namespace

// Each kind puts its own prefix before the detail text; a value outside the listed kinds returns
// the bare text.
std::string ConversionErrors::to_string() const {
  switch (kind) {
    case Kind::WrongVersion: return "Wrong version: " + text;
    case Kind::ConflictingCertificates: return "Conflicting certificates: " + text;
    case Kind::ServerConfigParseError:
      return "Server Config could not have been parsed due to: " + text;
    case Kind::CertificateReadError: return "Certificate could not have been read due to: " + text;
  }
  return text;
}

// Parses the built-in default address on each call.
common::SocketAddress get_default_address() {
  return common::value_or_unreachable(common::SocketAddress::parse(kDefaultAddress));
}

// insecure is set to false explicitly; all other fields keep the values from ServerConfig's own
// construction.
ServerConfig ServerConfig::default_config() {
  ServerConfig config;
  config.insecure = false;
  return config;
}

std::expected<ServerConfig, ConversionErrors> ServerConfig::from_file(const std::string& path) {
  using Kind = ConversionErrors::Kind;
  // The config file is read with the same file reader used for certificates, and a read failure is
  // reported as a parse error.
  const auto text = grpc_middleware::read_pem_file(path);
  if (!text) {
    return std::unexpected(ConversionErrors{Kind::ServerConfigParseError, text.error().message});
  }

  ServerConfig config;
  try {
    // toml::parse throws toml::parse_error on bad syntax; the catch below turns it into a
    // ConversionErrors with the error's position.
    const toml::table table = toml::parse(*text, path);
    if (auto read = read_table(table, config); !read) {
      return std::unexpected(ConversionErrors{Kind::ServerConfigParseError, read.error()});
    }
  } catch (const toml::parse_error& error) {
    return std::unexpected(ConversionErrors{
        Kind::ServerConfigParseError,
        fmt::format("{}: {}", position_prefix(error.source()), error.description())});
  }

  // The version is checked only after the whole table has been read, so type errors in other keys
  // are reported first.
  if (config.version != kConfigVersion) {
    return std::unexpected(ConversionErrors{Kind::WrongVersion, config.version});
  }
  // The conflict check runs before any certificate file is read, so no file is opened when a path
  // and its content are both set.
  if ((config.ca_pem && config.ca_pem_content) || (config.crt_pem && config.crt_pem_content) ||
      (config.key_pem && config.key_pem_content)) {
    return std::unexpected(ConversionErrors{
        Kind::ConflictingCertificates, "Certificate paths and certificate content are both set"});
  }
  // Walks the three path/content pairs by pointer; a set path replaces its content field with the
  // file's text, and the first unreadable file stops the load.
  for (auto [file, content] : {std::pair{&config.ca_pem, &config.ca_pem_content},
                               std::pair{&config.crt_pem, &config.crt_pem_content},
                               std::pair{&config.key_pem, &config.key_pem_content}}) {
    if (!*file) continue;
    auto pem = grpc_middleware::read_pem_file(**file);
    if (!pem) {
      return std::unexpected(ConversionErrors{Kind::CertificateReadError, pem.error().message});
    }
    *content = std::move(*pem);
  }
  return config;
}

// Only arguments that were given override the values read from the file.
void ServerConfig::update_with_args(const Arguments& arguments) {
  if (arguments.manifest_path) startup_manifest = arguments.manifest_path;
  if (arguments.addr) address = *arguments.addr;
  if (arguments.insecure) insecure = arguments.insecure;
  // A certificate path from the command line sets both the path and its content; if the file
  // cannot be read, the content becomes an empty string rather than an error.
  for (auto [given, path, content] : {std::tuple{&arguments.ca_pem, &ca_pem, &ca_pem_content},
                                      std::tuple{&arguments.crt_pem, &crt_pem, &crt_pem_content},
                                      std::tuple{&arguments.key_pem, &key_pem, &key_pem_content}}) {
    if (!*given) continue;
    *path = **given;
    *content = grpc_middleware::read_pem_file(**given).value_or(std::string());
  }
}

}  // namespace krondo::server
