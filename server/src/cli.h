#pragma once

// The command line of krondod: options, their environment variables and their checks.

#include <CLI/CLI.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/socket_address.h"

namespace krondo::server {

// What the command line and the environment gave; absent means given by neither.
struct Arguments {
  std::optional<std::string> manifest_path = std::nullopt;
  std::optional<std::string> config_path = std::nullopt;
  std::optional<common::SocketAddress> addr = std::nullopt;
  std::optional<bool> insecure = std::nullopt;
  std::optional<std::string> ca_pem = std::nullopt;
  std::optional<std::string> crt_pem = std::nullopt;
  std::optional<std::string> key_pem = std::nullopt;

  bool operator==(const Arguments&) const = default;
};

// How parsing ended when it did not give Arguments: help or version text on standard output
// (status 0), or a usage error on standard error (status 2).
struct CliExit {
  int status;
  std::string out;
  std::string err;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The parser definition alone: every option with its help text, filled into `arguments`.
std::unique_ptr<CLI::App> make_parser(Arguments& arguments);

// Parses `args` (without the program name), taking unset options from `environment`.
std::expected<Arguments, CliExit> parse_arguments(const std::vector<std::string>& args,
                                                  const EnvironmentLookup& environment);

// Parses the process's own arguments and environment. Prints help, version or the usage error
// and ends the process where parse_arguments gives a CliExit.
Arguments parse(int argc, const char* const* argv);

}  // namespace krondo::server
