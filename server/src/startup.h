#pragma once

// The steps of start-up that turn the command line, the configuration file and the startup
// manifest into the settings the server runs with.

#include <optional>
#include <string>

#include "common/src/objects/complete_state.h"
#include "server/src/server_config.h"

namespace krondo::server {

inline constexpr const char* kDefaultConfigPath = "/etc/krondo/krondix-krondod.conf";

// The configuration from the given file, or from the default path when that file exists, or
// the built-in defaults. A file that cannot be loaded ends the process (status 1).
ServerConfig handle_sever_config(const std::optional<std::string>& config_path,
                                 const std::string& default_path = kDefaultConfigPath);

// The startup state read from the manifest, or nothing without a manifest. A manifest that
// cannot be read or parsed ends the process (status 1).
std::optional<common::CompleteState> load_startup_state(
    const std::optional<std::string>& manifest_path);

// Runs the server with the merged configuration and the startup state until one of its two
// components ends; never returns.
[[noreturn]] void run_server(const ServerConfig& config,
                             std::optional<common::CompleteState> startup_state);

}  // namespace krondo::server
