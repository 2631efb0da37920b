// handlebars-render: renders a template file with JSON data and prints the result, so that
// templates can be tried before they are deployed.
//
//   handlebars-render [--strict] [--escape html|none] [--partial NAME=FILE]... TEMPLATE [DATA]
//   handlebars-render --krondo TEMPLATE [DATA]
//
// DATA is a JSON file; without it, or when it is "-", the data is read from standard input.
// Exit status: 0 rendered, 1 the template, a partial or the data failed (the error, with its
// position, goes to standard error), 2 a usage error.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <expected>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "handlebars/src/registry.h"

namespace {

constexpr std::string_view kProgram = "handlebars-render";
constexpr int kRenderFailed = 1;
constexpr int kUsageError = 2;

struct Options {
  std::string template_path;
  std::string data_path = "-";
  bool strict = false;
  std::string escape = "html";
  std::vector<std::string> partials;  // NAME=FILE
  bool krondo = false;
};

std::expected<std::string, std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("cannot read '" + path + "': " + std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::unexpected("cannot read '" + path + "': " + std::strerror(errno));
  return std::move(text).str();
}

std::expected<nlohmann::json, std::string> read_data(const std::string& path) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    auto file = read_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    text = std::move(*file);
  }
  const std::string source = path == "-" ? "standard input" : "'" + path + "'";
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    // what() starts with the library's exception id, which means nothing to a user.
    std::string_view message = error.what();
    if (const std::size_t end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
    return std::unexpected("invalid JSON data in " + source + ": " + std::string(message));
  }
}

// The config renderer's data: an object of aliases whose values are strings, arrays and objects
// with strings at the leaves. Numbers, booleans and null would render differently from what a
// manifest allows, so they are refused rather than silently accepted.
std::expected<void, std::string> check_krondo_data(const nlohmann::json& value,
                                                   const std::string& path) {
  if (value.is_string()) return {};
  if (path.empty() && !value.is_object()) {
    return std::unexpected("--krondo: the data must be an object of config aliases");
  }
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      auto checked = check_krondo_data(member, path.empty() ? key : path + "." + key);
      if (!checked) return checked;
    }
    return {};
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto checked = check_krondo_data(value[i], path + ".[" + std::to_string(i) + "]");
      if (!checked) return checked;
    }
    return {};
  }
  return std::unexpected("--krondo: the value of '" + path + "' is " + value.type_name() +
                         ", but config values are strings, arrays and objects (quote it)");
}

// The config renderer's engine: strict, no escaping, the one partial "indent".
std::expected<void, std::string> configure_krondo(handlebars::Registry& registry) {
  registry.set_strict_mode(true);
  registry.set_escape_function(handlebars::no_escape);
  if (auto registered = registry.register_partial("indent", "{{content}}"); !registered) {
    return std::unexpected(registered.error().to_string());
  }
  return {};
}

std::expected<void, std::string> configure(const Options& options, handlebars::Registry& registry) {
  if (options.krondo) return configure_krondo(registry);
  registry.set_strict_mode(options.strict);
  if (options.escape == "none") registry.set_escape_function(handlebars::no_escape);
  for (const std::string& partial : options.partials) {
    const std::size_t equals = partial.find('=');
    if (equals == std::string::npos || equals == 0) {
      return std::unexpected("--partial expects NAME=FILE, got '" + partial + "'");
    }
    auto text = read_file(partial.substr(equals + 1));
    if (!text) return std::unexpected(std::move(text.error()));
    auto registered = registry.register_partial(partial.substr(0, equals), *text);
    if (!registered) return std::unexpected(registered.error().to_string());
  }
  return {};
}

std::expected<std::string, std::string> run(const Options& options) {
  handlebars::Registry registry;
  if (auto configured = configure(options, registry); !configured) {
    return std::unexpected(std::move(configured.error()));
  }
  auto text = read_file(options.template_path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto data = read_data(options.data_path);
  if (!data) return std::unexpected(std::move(data.error()));
  if (options.krondo) {
    if (auto checked = check_krondo_data(*data, ""); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  auto compiled = handlebars::Template::compile(*text, options.template_path);
  if (!compiled) return std::unexpected(compiled.error().to_string());
  auto rendered = registry.render(*compiled, *data);
  if (!rendered) return std::unexpected(rendered.error().to_string());
  return std::move(*rendered);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"Renders a Handlebars template with JSON data and prints the result.",
               std::string(kProgram)};
  app.add_option("TEMPLATE", options.template_path, "Template file")->required();
  app.add_option("DATA", options.data_path, "JSON data file; standard input when absent or \"-\"");
  auto* strict = app.add_flag("--strict", options.strict,
                              "Fail on a variable, field or index that the data does not have");
  auto* escape = app.add_option("--escape", options.escape,
                                "Escape function for {{value}}: html (default) or none")
                     ->check(CLI::IsMember({"html", "none"}));
  auto* partials = app.add_option("--partial", options.partials,
                                  "Register the template in FILE as the partial NAME")
                       ->type_name("NAME=FILE")
                       ->allow_extra_args(false);  // one NAME=FILE per --partial
  app.add_flag("--krondo", options.krondo,
               "Render exactly as the Krondo config renderer does: strict, no escaping, the "
               "partial \"indent\"; the data holds the workload's config aliases")
      ->excludes(strict)
      ->excludes(escape)
      ->excludes(partials);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);  // prints help, or the error with a usage hint
    return status == 0 ? 0 : kUsageError;
  }

  const auto rendered = run(options);
  if (!rendered) {
    std::cerr << kProgram << ": " << rendered.error() << '\n';
    return kRenderFailed;
  }
  std::cout << *rendered;
  std::cout.flush();
  return std::cout ? 0 : kRenderFailed;
}
