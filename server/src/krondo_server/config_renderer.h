#pragma once

// Turns the stored workloads of a desired state into the workload specifications sent to agents,
// filling the templates of workloads that refer to config items.
//
// Thread safety: a ConfigRenderer is immutable after construction; render_workloads may be called
// from several threads at once.

#include <expected>
#include <map>
#include <string>
#include <variant>

#include "common/src/objects/config.h"
#include "common/src/objects/stored_workload_spec.h"
#include "common/src/objects/workload_spec.h"
#include "handlebars/src/registry.h"

namespace krondo::server {

// A template of a workload field failed to compile or render. `field` names the field:
// "runtimeConfig", "krondel" (the agent) or "files with mount point {mount_point}"; `reason` is
// the engine's error text.
struct RenderFieldError {
  std::string field;
  std::string reason;

  // "Failed to render field '{field}': '{reason}'"
  std::string to_string() const;
  bool operator==(const RenderFieldError&) const = default;
};

// A workload's config alias names a config key that the state does not have.
struct NotExistingConfig {
  std::string config_key;

  // "Workload references config key '{config_key}' that does not exist"
  std::string to_string() const;
  bool operator==(const NotExistingConfig&) const = default;
};

struct ConfigRenderError {
  std::variant<RenderFieldError, NotExistingConfig> error;

  // The display text of the variant.
  std::string to_string() const;
  bool operator==(const ConfigRenderError&) const = default;
};

class ConfigRenderer {
 public:
  // The engine every workload is rendered with: strict mode, values written unescaped, the
  // built-in helpers and the one partial "indent" (body "{{content}}"), which inserts a
  // multi-line value with every line at the column of a standalone call
  // `{{> indent content=alias}}`. The `log` helper writes records of this component.
  ConfigRenderer();

  // One WorkloadSpec per stored workload, under the same name. A workload with config aliases has
  // its runtime config, its agent and the contents of its files rendered, with a template context
  // that maps each of its aliases to the config item named; its instance id is the hash of the
  // rendered runtime config. A workload without aliases is converted unrendered. The first
  // failure ends the call with no result.
  std::expected<std::map<std::string, common::WorkloadSpec>, ConfigRenderError> render_workloads(
      const std::map<std::string, common::StoredWorkloadSpec>& workloads,
      const std::map<std::string, common::ConfigItem>& configs) const;

 private:
  handlebars::Registry engine_;
};

}  // namespace krondo::server
