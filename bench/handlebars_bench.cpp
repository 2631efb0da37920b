// Compiling and rendering a typical workload configuration template with the template engine,
// configured as for configuration rendering: strict mode, no escaping, the "indent" partial.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "handlebars/src/registry.h"

namespace {

// The template covers paths, an if block, an each block, the indent partial, the lookup helper, an
// eq subexpression inside if, and the len helper.
constexpr std::string_view kConfigTemplate = R"(apiVersion: v1
kind: Deployment
metadata:
  name: {{app.name}}
  namespace: {{app.namespace}}
  labels:
    app: {{app.name}}
    version: "{{app.version}}"
workload:
  replicas: {{app.replicas}}
  image: {{image.registry}}/{{image.name}}:{{image.tag}}
  {{#if app.debug}}
  debug: true
  {{/if}}
  resources:
    cpu: {{limits.cpu}}
    memory: {{limits.memory}}
  env:
    {{#each env}}
    - name: {{name}}
      value: "{{value}}"
    {{/each}}
  ports:
    - containerPort: {{app.port}}
      protocol: TCP
  config: |
    {{> indent content=files.config}}
  owner: {{lookup app "owner"}}
  tier: {{#if (eq app.tier "gold")}}premium{{else}}standard{{/if}}
  endpoints: {{len env}}
)";

// Every leaf is a string, including replicas, debug and port. env holds 20 name/value pairs that
// feed both the each block and the len helper.
nlohmann::json config_data() {
  nlohmann::json env = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) {
    env.push_back(
        {{"name", "VARIABLE_" + std::to_string(i)}, {"value", "value-" + std::to_string(i)}});
  }
  return {
      {"app",
       {{"name", "navigation"},
        {"namespace", "infotainment"},
        {"version", "2.4.1"},
        {"replicas", "2"},
        {"debug", "true"},
        {"port", "8080"},
        {"owner", "cockpit-team"},
        {"tier", "gold"}}},
      {"image", {{"registry", "registry.local:5000"}, {"name", "nav"}, {"tag", "2.4.1"}}},
      {"limits", {{"cpu", "500m"}, {"memory", "256Mi"}}},
      {"env", env},
      {"files",
       {{"config",
         "routing:\n  provider: offline\n  cache: /var/cache/nav\nlogging:\n  level: info\n"}}},
  };
}

// Uses strict mode, no escaping, and an indent partial that simply outputs its content argument.
// The result of registering the partial is discarded.
handlebars::Registry config_registry() {
  handlebars::Registry registry;
  registry.set_strict_mode(true);
  registry.set_escape_function(handlebars::no_escape);
  (void)registry.register_partial("indent", "{{content}}");
  return registry;
}

// render_template compiles the text on every iteration, so this times compilation plus rendering.
// BM_CompileConfig and BM_RenderCompiledConfig time the two halves separately.
void BM_CompileAndRenderConfig(benchmark::State& state) {
  const handlebars::Registry registry = config_registry();
  const nlohmann::json data = config_data();
  for (auto _ : state) {
    auto rendered = registry.render_template(kConfigTemplate, data);
    if (!rendered) state.SkipWithError(rendered.error().to_string().c_str());
    benchmark::DoNotOptimize(rendered);
  }
}
BENCHMARK(BM_CompileAndRenderConfig);

void BM_CompileConfig(benchmark::State& state) {
  for (auto _ : state) {
    auto compiled = handlebars::Template::compile(kConfigTemplate);
    benchmark::DoNotOptimize(compiled);
  }
}
BENCHMARK(BM_CompileConfig);

// The template is compiled once outside the loop, so only rendering is timed, against the same
// registry and data.
void BM_RenderCompiledConfig(benchmark::State& state) {
  const handlebars::Registry registry = config_registry();
  const nlohmann::json data = config_data();
  const auto compiled = handlebars::Template::compile(kConfigTemplate);
  for (auto _ : state) {
    auto rendered = registry.render(*compiled, data);
    benchmark::DoNotOptimize(rendered);
  }
}
BENCHMARK(BM_RenderCompiledConfig);

// The prefix followed by the number. Appended piecewise: `"v" + std::to_string(i)` trips GCC 12's
// -Wrestrict at -O3.
std::string numbered(std::string_view prefix, int number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

// A 100-line template with 20 expressions, an each block over 50 items and a standalone call of
// the indent partial, compiled and rendered once per iteration as the config renderer does.
std::string hundred_line_template() {
  std::string text = "{{#each items}}\n  - id: {{id}}\n    name: {{name}}\n{{/each}}\n";
  text += "config:\n  {{> indent content=settings}}\n";
  // The each block and the config lines above make up the first six lines, so the loop adds 94
  // more, with i running from 0 to 93.
  int lines = 6;
  for (int i = 0; lines < 100; ++i, ++lines) {
    // Every fifth line holds an expression: 18 here, 2 in the each block.
    if (i % 5 == 0 && i / 5 < 18) {
      text += numbered("key_", i) + numbered(": {{values.v", i / 5) + "}}\n";
    } else {
      text += numbered("static_", i) + ": some literal text of a typical length\n";
    }
  }
  return text;
}

// Provides fifty items for the each block, the 18 values the template refers to, and a multi-line
// settings string passed to the indent partial.
nlohmann::json hundred_line_data() {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 50; ++i) {
    items.push_back({{"id", std::to_string(i)}, {"name", numbered("item-", i)}});
  }
  nlohmann::json values = nlohmann::json::object();
  for (int i = 0; i < 18; ++i) values[numbered("v", i)] = numbered("value-", i);
  return {{"items", items},
          {"values", values},
          {"settings", "a: 1\nb:\n  c: 2\n  d: 3\nlist:\n  - x\n  - y\n"}};
}

// Uses the same split as for the config template: this one compiles and renders on each iteration,
// while the next renders a template compiled once.
void BM_CompileAndRenderHundredLines(benchmark::State& state) {
  const handlebars::Registry registry = config_registry();
  const nlohmann::json data = hundred_line_data();
  const std::string text = hundred_line_template();
  for (auto _ : state) {
    auto rendered = registry.render_template(text, data);
    if (!rendered) state.SkipWithError(rendered.error().to_string().c_str());
    benchmark::DoNotOptimize(rendered);
  }
}
BENCHMARK(BM_CompileAndRenderHundredLines);

void BM_RenderCompiledHundredLines(benchmark::State& state) {
  const handlebars::Registry registry = config_registry();
  const nlohmann::json data = hundred_line_data();
  const auto compiled = handlebars::Template::compile(hundred_line_template());
  for (auto _ : state) {
    auto rendered = registry.render(*compiled, data);
    benchmark::DoNotOptimize(rendered);
  }
}
BENCHMARK(BM_RenderCompiledHundredLines);

}  // namespace
