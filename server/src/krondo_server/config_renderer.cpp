/*
 * Turns stored workloads into the workload specs sent to agents. For a workload with config
 * aliases, each alias is mapped to its config item converted to JSON, and that context fills the
 * runtime config, the agent and the file contents through one shared handlebars registry.
 * Workloads without aliases are converted untouched. The registry is configured once in the
 * constructor and only read afterward. A missing config key or a failing field stops the whole
 * call with a ConfigRenderError.
 */
#include "server/src/krondo_server/config_renderer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/src/logging/log.h"
#include "common/src/std_extensions/extended_result.h"

namespace krondo::server {
namespace {

constexpr std::string_view kLogTarget = "krondod::krondo_server::config_renderer";

// Config items as template data: strings, lists and objects; nlohmann's objects iterate their keys
// in ascending byte order, so an each block over an object visits its keys sorted.
nlohmann::json to_template_data(const common::ConfigItem& item) {
  // Strings become JSON strings, arrays recurse element by element, and the remaining case is read
  // as an Object.
  if (const auto* text = std::get_if<std::string>(&item.value)) return *text;
  if (const auto* array = std::get_if<common::ConfigItem::Array>(&item.value)) {
    nlohmann::json list = nlohmann::json::array();
    list.get_ref<nlohmann::json::array_t&>().reserve(array->size());
    for (const common::ConfigItem& element : *array) list.push_back(to_template_data(element));
    return list;
  }
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, member] : std::get<common::ConfigItem::Object>(item.value)) {
    object.emplace(key, to_template_data(member));
  }
  return object;
}

// The aliases of the workload mapped to the items they designate.
std::expected<nlohmann::json, ConfigRenderError> template_context(
    const common::StoredWorkloadSpec& workload,
    const std::map<std::string, common::ConfigItem>& configs) {
  nlohmann::json context = nlohmann::json::object();
  // Each alias gets its own copy of the item, so two aliases may name one key; config items no
  // alias names stay invisible to the templates.
  for (const auto& [alias, config_key] : workload.configs) {
    const auto item = configs.find(config_key);
    if (item == configs.end()) {
      return std::unexpected(ConfigRenderError{NotExistingConfig{config_key}});
    }
    context.emplace(alias, to_template_data(item->second));
  }
  return context;
}

// Renders the fields of one workload with its template context; errors name the field.
class WorkloadRenderer {
 public:
  // Holds references only: the engine and context must outlive the renderer, as they do in
  // `render_workload`, where both outlive it.
  WorkloadRenderer(const handlebars::Registry& engine, const nlohmann::json& context)
      : engine_(engine), context_(context) {}

  std::expected<std::string, ConfigRenderError> render(const std::string& text,
                                                       std::string_view field) const {
    // Text without a tag renders as itself; skipping the engine keeps plain configs and Base64
    // file contents cheap.
    if (text.find("{{") == std::string::npos) return text;
    auto rendered = engine_.render_template(text, context_);
    if (!rendered) {
      return std::unexpected(
          ConfigRenderError{RenderFieldError{std::string(field), rendered.error().to_string()}});
    }
    return std::move(*rendered);
  }

  std::expected<common::File, ConfigRenderError> render(const common::File& file) const {
    // The field name carries the mount point, so an error points at the one failing file.
    const std::string field = "files with mount point " + file.mount_point;
    return std::visit(
        [&](const auto& content) -> std::expected<common::File, ConfigRenderError> {
          using Content = std::decay_t<decltype(content)>;
          if constexpr (std::is_same_v<Content, common::Data>) {
            auto data = render(content.data, field);
            if (!data) return std::unexpected(std::move(data.error()));
            return common::File{file.mount_point, common::Data{std::move(*data)}};
          } else {
            // Base64 content is rendered as the text it is, like any other content.
            auto data = render(content.base64_data, field);
            if (!data) return std::unexpected(std::move(data.error()));
            return common::File{file.mount_point, common::Base64Data{std::move(*data)}};
          }
        },
        file.file_content);
  }

 private:
  const handlebars::Registry& engine_;
  const nlohmann::json& context_;
};

std::expected<common::WorkloadSpec, ConfigRenderError> render_workload(
    const handlebars::Registry& engine, const std::string& name,
    const common::StoredWorkloadSpec& stored,
    const std::map<std::string, common::ConfigItem>& configs) {
  // Without aliases nothing is rendered: tags such as "{{x}}" stay literal in every field.
  if (stored.configs.empty()) {
    log::debug(kLogTarget,
               "Skipping to render workload '{}' as no config is assigned to the workload", name);
    return common::WorkloadSpec::from_stored(name, stored);
  }

  auto context = template_context(stored, configs);
  if (!context) return std::unexpected(std::move(context.error()));
  // The context is serialized only when debug output for this target is on.
  if (log::enabled(log::Level::Debug, kLogTarget)) {
    log::debug(kLogTarget, "Rendering workload '{}' with config '{}'", name, context->dump());
  }

  const WorkloadRenderer renderer(engine, *context);
  // Fields render in a fixed order: runtime config, agent, then files in list order; the first
  // failure is the one returned.
  auto runtime_config = renderer.render(stored.runtime_config, "runtimeConfig");
  if (!runtime_config) return std::unexpected(std::move(runtime_config.error()));
  auto agent = renderer.render(stored.agent, "krondel");
  if (!agent) return std::unexpected(std::move(agent.error()));
  std::vector<common::File> files;
  files.reserve(stored.files.size());
  // File mount points are copied, not rendered; only contents pass through the engine.
  for (const common::File& file : stored.files) {
    auto rendered = renderer.render(file);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    files.push_back(std::move(*rendered));
  }

  // The same construction as for an unrendered workload, from the rendered values: the instance
  // is named after the rendered agent and the hash of the rendered runtime config.
  return common::WorkloadSpec::from_stored(
      name, common::StoredWorkloadSpec{.agent = std::move(*agent),
                                       .tags = stored.tags,
                                       .dependencies = stored.dependencies,
                                       .restart_policy = stored.restart_policy,
                                       .runtime = stored.runtime,
                                       .runtime_config = std::move(*runtime_config),
                                       .control_interface_access = stored.control_interface_access,
                                       .configs = {},
                                       .files = std::move(files)});
}

}  // namespace

std::string RenderFieldError::to_string() const {
  return fmt::format("Failed to render field '{}': '{}'", field, reason);
}

std::string NotExistingConfig::to_string() const {
  return fmt::format("Workload references config key '{}' that does not exist", config_key);
}

std::string ConfigRenderError::to_string() const {
  return std::visit([](const auto& variant) { return variant.to_string(); }, error);
}

ConfigRenderer::ConfigRenderer() {
  // With no escaping, a value such as "<a & b>" is inserted exactly; strict mode turns a missing
  // variable into an error instead of empty text.
  engine_.set_escape_function(handlebars::no_escape);
  engine_.set_strict_mode(true);
  // The fixed text always compiles: a failure is a broken program, not a user error.
  common::value_or_abort(engine_.register_partial("indent", "{{content}}"));
  // The template `log` helper writes through this component's target; an unknown level name or
  // "off" falls back to Info.
  engine_.set_log_function([](std::string_view level_name, std::string_view message) {
    auto level = log::parse_level(level_name);
    if (!level || *level == log::Level::Off) level = log::Level::Info;
    log::log(*level, kLogTarget, "{}", message);
  });
}

std::expected<std::map<std::string, common::WorkloadSpec>, ConfigRenderError>
ConfigRenderer::render_workloads(const std::map<std::string, common::StoredWorkloadSpec>& workloads,
                                 const std::map<std::string, common::ConfigItem>& configs) const {
  std::map<std::string, common::WorkloadSpec> result;
  // The first failing workload returns its error and discards the workloads already rendered.
  for (const auto& [name, stored] : workloads) {
    auto workload = render_workload(engine_, name, stored, configs);
    if (!workload) return std::unexpected(std::move(workload.error()));
    // Both maps use the same key order, so each name belongs at the end and the hint makes every
    // insertion cheap.
    result.emplace_hint(result.end(), name, std::move(*workload));
  }
  log::trace(kLogTarget, "Rendered CompleteState: {}", result);
  return result;
}

}  // namespace krondo::server
