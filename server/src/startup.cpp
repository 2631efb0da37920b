#include "server/src/startup.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <variant>

#include "common/src/logging/log.h"
#include "common/src/std_extensions/extended_result.h"
#include "grpc/src/security.h"
#include "grpc/src/server.h"
#include "server/src/krondo_server.h"

namespace krondo::server {
namespace {

constexpr std::string_view kTarget = "krondod";
constexpr std::size_t kChannelCapacity = 20;

bool exists(const std::string& path) {
  std::error_code error;
  // A failed test (for example for lack of permission) counts as absent.
  return std::filesystem::exists(path, error) && !error;
}

// The unset insecure setting (a configuration file without the key, and nothing on the
// command line or in the environment) does not ask for insecure mode, so it draws no warning
// about a conflict; without certificates the server then runs in insecure mode, as it does
// when no certificate is configured and insecure mode is asked for.
bool insecure_for_conflict_check(const ServerConfig& config) {
  return config.insecure.value_or(false);
}
bool insecure_for_tls_settings(const ServerConfig& config) {
  return config.insecure.value_or(true);
}

// The outcome of whichever component ends first.
struct FirstEnd {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<std::expected<void, std::string>> result;

  void report(std::expected<void, std::string> outcome) {
    {
      std::lock_guard lock(mutex);
      if (result) return;
      result = std::move(outcome);
    }
    ended.notify_one();
  }

  std::expected<void, std::string> wait() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [this] { return result.has_value(); });
    return *result;
  }
};

}  // namespace

ServerConfig handle_sever_config(const std::optional<std::string>& config_path,
                                 const std::string& default_path) {
  if (config_path) {
    log::info(kTarget, "Loading krondod config from user provided path '{}'", *config_path);
    return common::unwrap_or_exit(ServerConfig::from_file(*config_path),
                                  "Config file could not be parsed");
  }
  if (!exists(default_path)) {
    log::debug(kTarget,
               "No config file found at default path '{}'. Using cli arguments and environment "
               "variables only.",
               default_path);
    return ServerConfig::default_config();
  }
  log::info(kTarget, "Loading krondod config from default path '{}'", default_path);
  return common::unwrap_or_exit(ServerConfig::from_file(default_path),
                                "Config file could not be parsed");
}

std::optional<common::CompleteState> load_startup_state(
    const std::optional<std::string>& manifest_path) {
  if (!manifest_path) return std::nullopt;
  const std::string text = common::unwrap_or_exit(grpc_middleware::read_pem_file(*manifest_path),
                                                  "Could not read the startup config");
  common::State state = common::unwrap_or_exit(common::State::from_yaml_text(text),
                                               "Parsing start config failed with error");
  if (log::enabled(log::Level::Trace, kTarget)) {
    std::vector<std::string> names;
    for (const auto& [name, workload] : state.workloads) names.push_back(name);
    log::trace(kTarget, "The state is initialized with the following workloads: [{}]",
               fmt::join(names, ", "));
  }
  return common::CompleteState{std::move(state), {}, {}};
}

void run_server(const ServerConfig& config, std::optional<common::CompleteState> startup_state) {
  auto [to_server_sender, to_server_receiver] =
      common::make_channel<common::ToServer>(kChannelCapacity);
  auto [from_server_sender, from_server_receiver] =
      common::make_channel<common::FromServer>(kChannelCapacity);

  if (auto warning = grpc_middleware::TLSConfig::is_config_conflicting(
          insecure_for_conflict_check(config), config.ca_pem_content, config.crt_pem_content,
          config.key_pem_content)) {
    log::warn(kTarget, "{}", *warning);
  }
  auto tls = common::unwrap_or_exit(
      grpc_middleware::TLSConfig::create(insecure_for_tls_settings(config), config.ca_pem_content,
                                         config.crt_pem_content, config.key_pem_content),
      "Missing certificates files");

  auto middleware =
      std::make_shared<grpc_middleware::GRPCCommunicationsServer>(to_server_sender, std::move(tls));
  auto core = std::make_shared<KrondoServer>(std::move(to_server_receiver), from_server_sender);

  // The two components run on threads of their own; the first to end decides how the process
  // ends, and the other is abandoned with the process. The core starts once the middleware
  // listens: a middleware that cannot start (unusable TLS material, an address in use) has
  // dropped the core's outbound channel, and the core would abort on its first message instead
  // of the process ending with the middleware's error.
  auto first_end = std::make_shared<FirstEnd>();
  auto state = std::make_shared<std::optional<common::CompleteState>>(std::move(startup_state));
  middleware->on_listening([core, first_end, state](int) {
    std::thread([core, first_end, state] {
      first_end->report(core->start(std::move(*state)));
    }).detach();
  });
  std::thread([middleware, first_end, receiver = std::move(from_server_receiver),
               address = config.address]() mutable {
    auto result = middleware->start(std::move(receiver), address);
    if (result) {
      first_end->report({});
    } else {
      first_end->report(std::unexpected(result.error().text));
    }
  }).detach();

  const auto result = first_end->wait();
  common::unwrap_or_exit(result, "krondod error");
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace krondo::server
