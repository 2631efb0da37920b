/*
 * Defines the server's command line with CLI11 and turns a parse into either filled Arguments or a
 * CliExit. parse_arguments builds a fresh parser over a local Arguments and rejects a value
 * attached to the insecure flag before CLI11 sees the tokens. It maps help, version and parse
 * errors to exits, and rejects a repeated insecure flag. It then fills the insecure flag and the
 * three certificate paths from the environment where the command line left them unset. parse wraps
 * this with the process's arguments and getenv.
 */
#include "server/src/cli.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/src/helpers.h"

namespace krondo::server {
namespace {

constexpr const char* kDescription =
    "Krondo - your friendly automotive workload orchestrator.\nWhat can the krondod do for you?";
// Accepted as a third name of the manifest option, but removed from the help output by
// HelpFormatter.
constexpr const char* kHiddenManifestAlias = "--startup-config";
// Read only when the insecure flag is absent; its value must be exactly "true" or "false".
constexpr const char* kInsecureVariable = "KRONDOD_INSECURE";

// Option name (as CLI11 reports it) to the environment variable it falls back to. The
// environment is read by parse_arguments itself, so that "true"/"false" can be enforced for
// the insecure flag and tests can pass their own environment.
const std::map<std::string, std::string, std::less<>>& environment_variables() {
  static const std::map<std::string, std::string, std::less<>> variables{
      {"--insecure", kInsecureVariable},
      {"--ca_pem", "KRONDOD_CA_PEM"},
      {"--crt_pem", "KRONDOD_CRT_PEM"},
      {"--key_pem", "KRONDOD_KEY_PEM"},
  };
  return variables;
}

// Help output: shows the environment variable of an option and hides the manifest alias.
class HelpFormatter : public CLI::Formatter {
 public:
  // The names come back comma-joined, so removing the comma and alias turns
  // "-c,--startup-manifest,--startup-config" into "-c,--startup-manifest".
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override {
    std::string names = CLI::Formatter::make_option_name(option, is_positional);
    const std::string hidden = std::string(",") + kHiddenManifestAlias;
    if (const auto at = names.find(hidden); at != std::string::npos) names.erase(at, hidden.size());
    return names;
  }

  // Appends the variable after the type name, giving for example "--ca_pem CA_PEM (env:
  // KRONDOD_CA_PEM)"; options without a variable keep the base text.
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string opts = CLI::Formatter::make_option_opts(option);
    const auto& variables = environment_variables();
    if (const auto it = variables.find(option->get_name()); it != variables.end()) {
      opts += " (env: " + it->second + ")";
    }
    return opts;
  }
};

std::string usage_line(const CLI::App& app) {
  return HelpFormatter().make_usage(&app, app.get_name());
}

// Status 2 with nothing on standard output. The error text holds the message, a blank line, the
// usage line and a hint to use --help.
CliExit usage_error(const CLI::App& app, const std::string& message) {
  return CliExit{
      2, "",
      "error: " + message + "\n\n" + usage_line(app) + "\nFor more information, try '--help'.\n"};
}

// The insecure flag takes no value. CLI11 would accept --insecure=true, so such a token is
// rejected before parsing; CLI11 never takes a token of that form as an option's value either.
std::optional<std::string> find_value_on_flag(const std::vector<std::string>& args) {
  // Stops at "--", because tokens after it are positional and never the flag.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.starts_with("--insecure=")) return arg;
  }
  return std::nullopt;
}

}  // namespace

// Every option writes straight into the given Arguments, so that object must outlive parsing with
// the returned parser.
std::unique_ptr<CLI::App> make_parser(Arguments& arguments) {
  auto app = std::make_unique<CLI::App>(kDescription, "krondod");
  app->formatter(std::make_shared<HelpFormatter>());
  app->set_version_flag("-V,--version",
                        std::string("krondod ") + std::string(common::kKrondoVersion),
                        "Print version");
  app->set_help_flag("-h,--help", "Print help");
  // Giving any value option twice, even under two of its names, becomes a parse error; the
  // insecure flag is counted separately after parsing.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  app->add_option("-c,--startup-manifest," + std::string(kHiddenManifestAlias),
                  arguments.manifest_path, "The path to the startup manifest yaml")
      ->type_name("MANIFEST_PATH");
  app->add_option("-x,--krondod-config", arguments.config_path,
                  "The path to the krondod config file. The default path is "
                  "/etc/krondo/krondix-krondod.conf")
      ->type_name("CONFIG_PATH");
  // The text is parsed inside the callback. A failure throws a CLI11 validation error, which
  // parse_arguments reports as a usage error.
  app->add_option_function<std::string>(
         "-a,--address",
         [&arguments](const std::string& text) {
           arguments.addr = common::SocketAddress::parse(text);
           if (!arguments.addr) {
             throw CLI::ValidationError("--address",
                                        "invalid socket address syntax: '" + text + "'");
           }
         },
         "The address, including the port, the krondod shall listen at [default: "
         "127.0.0.1:25551]")
      ->type_name("ADDR");
  // The callback can only set true, so false never comes from the command line, only from the
  // environment.
  app->add_flag_callback(
         "-k,--insecure", [&arguments] { arguments.insecure = true; },
         "Flag to disable TLS communication between Krondo krondod, krondel and krondix CLI")
      ->disable_flag_override();
  app->add_option("--ca_pem", arguments.ca_pem, "Path to krondod ca certificate pem file")
      ->type_name("CA_PEM");
  app->add_option("--crt_pem", arguments.crt_pem, "Path to krondod certificate pem file")
      ->type_name("CRT_PEM");
  app->add_option("--key_pem", arguments.key_pem, "Path to krondod key pem file")
      ->type_name("KEY_PEM");
  return app;
}

std::expected<Arguments, CliExit> parse_arguments(const std::vector<std::string>& args,
                                                  const EnvironmentLookup& environment) {
  Arguments arguments;
  auto app = make_parser(arguments);
  if (const auto flag_with_value = find_value_on_flag(args)) {
    return std::unexpected(usage_error(
        *app, "unexpected value for '--insecure', which takes none: '" + *flag_with_value + "'"));
  }
  // CLI11 wants the arguments in reverse order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // Help and version arrive as CLI11 exceptions derived from ParseError, so they must be caught
  // before the general case.
  try {
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return std::unexpected(CliExit{0, app->help(), ""});
  } catch (const CLI::CallForVersion& version) {
    return std::unexpected(CliExit{0, std::string(version.what()) + "\n", ""});
  } catch (const CLI::ParseError& error) {
    return std::unexpected(usage_error(*app, error.what()));
  }
  // For example "-k --insecure" counts 2 and is rejected.
  if (app->count("--insecure") > 1) {
    return std::unexpected(usage_error(*app, "the option '--insecure' was given more than once"));
  }

  // A flag on the command line wins, so an invalid variable is never read then. Otherwise the
  // comparison is case-sensitive, and "True" is a usage error.
  if (!arguments.insecure) {
    if (const auto value = environment(kInsecureVariable)) {
      if (*value == "true") {
        arguments.insecure = true;
      } else if (*value == "false") {
        arguments.insecure = false;
      } else {
        return std::unexpected(
            usage_error(*app, "invalid value '" + *value + "' of " + kInsecureVariable +
                                  " for '--insecure': expected 'true' or 'false'"));
      }
    }
  }
  const auto from_environment = [&](std::optional<std::string>& field, const char* option) {
    // Looks up the variable by option name; each caller passes a name present in the map, and a
    // value given on the command line is kept.
    if (!field) field = environment(environment_variables().find(option)->second);
  };
  from_environment(arguments.ca_pem, "--ca_pem");
  from_environment(arguments.crt_pem, "--crt_pem");
  from_environment(arguments.key_pem, "--key_pem");
  return arguments;
}

Arguments parse(int argc, const char* const* argv) {
  // Skips the program name when there is one; with argc 0 the list is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = parse_arguments(args, [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
  // Each CliExit built by parse_arguments has one empty text; both streams are flushed before the
  // process ends with the exit's status.
  if (result) return std::move(*result);
  std::fputs(result.error().out.c_str(), stdout);
  std::fputs(result.error().err.c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(result.error().status);
}

}  // namespace krondo::server
