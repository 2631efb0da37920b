// render_workloads over a desired state of 1,000 workloads that refer to config items, as every
// accepted update renders it.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "common/src/objects/config.h"
#include "common/src/objects/stored_workload_spec.h"
#include "server/src/krondo_server/config_renderer.h"

namespace {

using krondo::common::ConfigItem;
using krondo::common::StoredWorkloadSpec;

constexpr int kWorkloads = 1000;

// Builds twenty-one items. For each n from 0 to 9 there is an object `web_n` with port, host and
// agent, and a multi-line string `conf_n`. One two-element array `ports` is shared by all.
std::map<std::string, ConfigItem> configs() {
  std::map<std::string, ConfigItem> items;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    items.emplace("web_" + n,
                  ConfigItem{ConfigItem::Object{{"port", ConfigItem{std::to_string(8000 + i)}},
                                                {"host", ConfigItem{"host-" + n + ".local"}},
                                                {"agent", ConfigItem{"agent_" + n}}}});
    items.emplace("conf_" + n, ConfigItem{"routing:\n  provider: offline\n  cache: /var/cache/" +
                                          n + "\nlogging:\n  level: info\n"});
  }
  items.emplace("ports", ConfigItem{ConfigItem::Array{ConfigItem{"80"}, ConfigItem{"443"}}});
  return items;
}

// Workload i uses config set i % 10, so the 1,000 workloads share ten sets and refer to them
// through the aliases web, conf and ports. The runtime config template exercises paths, an indexed
// element, an each block and the indent partial, and one templated file is added.
std::map<std::string, StoredWorkloadSpec> workloads() {
  std::map<std::string, StoredWorkloadSpec> specs;
  for (int i = 0; i < kWorkloads; ++i) {
    const std::string n = std::to_string(i % 10);
    StoredWorkloadSpec spec;
    spec.agent = "{{web.agent}}";
    spec.runtime = "podman";
    spec.runtime_config =
        "image: registry.local/app:{{web.port}}\n"
        "commandOptions: [\"-p\", \"{{web.port}}:{{ports.[0]}}\"]\n"
        "host: {{web.host}}\n"
        "{{#each ports}}\n"
        "expose_{{@index}}: {{this}}\n"
        "{{/each}}\n"
        "config: |\n"
        "  {{> indent content=conf}}\n";
    spec.configs = {{"web", "web_" + n}, {"conf", "conf_" + n}, {"ports", "ports"}};
    spec.files = {{"/etc/app.conf", krondo::common::Data{"port={{web.port}}\n"}}};
    specs.emplace("workload_" + std::to_string(i), std::move(spec));
  }
  return specs;
}

void BM_RenderWorkloads(benchmark::State& state) {
  const krondo::server::ConfigRenderer renderer;
  const auto specs = workloads();
  const auto items = configs();
  for (auto _ : state) {
    auto rendered = renderer.render_workloads(specs, items);
    // A rendering error stops the benchmark with its text rather than timing a failing path.
    if (!rendered) state.SkipWithError(rendered.error().to_string().c_str());
    benchmark::DoNotOptimize(rendered);
  }
  // Items are workloads, so the reported rate is workloads rendered per second.
  state.SetItemsProcessed(state.iterations() * kWorkloads);
}
BENCHMARK(BM_RenderWorkloads)->Unit(benchmark::kMillisecond);

}  // namespace
