// krondod: the central server of the Krondo workload orchestrator.

#include "common/src/logging/log.h"
#include "server/src/cli.h"
#include "server/src/startup.h"

int main(int argc, char** argv) {
  using namespace krondo;
  log::init_from_environment();
  const server::Arguments arguments = server::parse(argc, argv);
  // Values from the config file come first; update_with_args then overrides them with any
  // command-line values that were given.
  server::ServerConfig config = server::handle_sever_config(arguments.config_path);
  config.update_with_args(arguments);

  log::debug("krondod",
             "Starting the Krondo krondod with \n\tkrondod address: '{}', \n\tstartup manifest "
             "path: '{}'",
             config.address.to_string(),
             config.startup_manifest.value_or("[no manifest file provided]"));
  // The startup manifest, if there is one, is loaded before the server runs and is then moved into
  // run_server.
  auto startup_state = server::load_startup_state(config.startup_manifest);
  server::run_server(config, std::move(startup_state));
}
