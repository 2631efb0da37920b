/*
 * Exercises ConfigRenderer through `render_workloads`: template features, error texts, missing
 * config keys, the passthrough of workloads without aliases, how the rendered spec and its
 * instance id are built, and the log records written. Most cases go through a fixture helper that
 * renders one workload named "w" and returns either its rendered runtime config or the error text
 * prefixed with "error: ", so expectations compare plain strings.
 */
#include "server/src/krondo_server/config_renderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/src/objects/workload_instance_name.h"
#include "server/src/krondo_server/testing/captured_log.h"

namespace krondo::server {
namespace {

using common::ConfigItem;
using common::StoredWorkloadSpec;
using common::WorkloadSpec;
using testing::ElementsAre;
using testing::StartsWith;

using Workloads = std::map<std::string, StoredWorkloadSpec>;
using Configs = std::map<std::string, ConfigItem>;

ConfigItem text(std::string value) {
  return ConfigItem{std::move(value)};
}
ConfigItem object(std::map<std::string, ConfigItem> members) {
  return ConfigItem{std::move(members)};
}
ConfigItem array(std::vector<ConfigItem> elements) {
  return ConfigItem{std::move(elements)};
}

// With no aliases the renderer skips the workload, so a caller passes aliases whenever templates
// should be filled.
StoredWorkloadSpec workload(std::string runtime_config,
                            std::map<std::string, std::string> aliases = {}) {
  StoredWorkloadSpec spec;
  spec.agent = "agent_A";
  spec.runtime = "podman";
  spec.runtime_config = std::move(runtime_config);
  spec.configs = std::move(aliases);
  return spec;
}

// "env" is listed b, a, B but iterates B, a, b, which the each-over-object case depends on;
// "unused" is never aliased, so it shows that unaliased keys cannot be reached; "node" supplies
// "agent_B" for agent rendering.
const Configs kConfigs = {
    {"web", object({{"port", text("8080")}, {"host", text("<a & \"b\" 'c'>")}})},
    {"ports", array({text("80"), text("443")})},
    {"env", object({{"b", text("2")}, {"a", text("1")}, {"B", text("0")}})},
    {"multi", text("a: 1\nb:\n  c: 2\n")},
    {"node", object({{"name", text("agent_B")}})},
    {"unused", text("secret")},
};

class ConfigRendererTest : public ::testing::Test {
 protected:
  // The rendered runtime config of one workload "w", or the error's display text.
  std::string render_runtime_config(const StoredWorkloadSpec& spec,
                                    const Configs& configs = kConfigs) const {
    const auto rendered = renderer_.render_workloads({{"w", spec}}, configs);
    if (!rendered) return "error: " + rendered.error().to_string();
    // `at` reads only the one workload passed in.
    return rendered->at("w").runtime_config;
  }

  // One renderer serves all renders in a test, relying on the const `render_workloads`.
  const ConfigRenderer renderer_;
};

TEST_F(ConfigRendererTest, RendersTemplatesWithTheWorkloadsAliases) {
  // "same" and "web" both name the key "web", checking that one item may sit under two aliases.
  const std::map<std::string, std::string> aliases = {
      {"web", "web"}, {"p", "ports"}, {"env", "env"}, {"m", "multi"}, {"same", "web"}};
  const std::pair<std::string, std::string> cases[] = {
      {"no tags at all", "no tags at all"},
      {"port: {{web.port}}", "port: 8080"},
      // No escaping of any character.
      {"host: {{web.host}} {{{web.host}}}", "host: <a & \"b\" 'c'> <a & \"b\" 'c'>"},
      {"{{p.[0]}} {{p.1}} {{#each p}}{{@index}}={{this}} {{/each}}", "80 443 0=80 1=443 "},
      // Objects iterate their keys in ascending byte order.
      {"{{#each env}}{{@key}}{{this}},{{/each}}", "B0,a1,b2,"},
      {"{{same.port}} {{web.port}}", "8080 8080"},
      {"{{#if (gte web.port 1024)}}high{{else}}low{{/if}} {{#if (eq web.port \"8080\")}}eq{{/if}}",
       "high eq"},
      {"{{#if web.optional}}x{{else}}absent{{/if}}", "absent"},
      // The indent partial puts every line at the column of the call; a plain expression only
      // the first.
      {"config:\n    {{> indent content=m}}\nend: 1\n",
       "config:\n    a: 1\n    b:\n      c: 2\nend: 1\n"},
      {"config:\n    {{m}}\nend: 1\n", "config:\n    a: 1\nb:\n  c: 2\n\nend: 1\n"},
  };
  for (const auto& [runtime_config, expected] : cases) {
    EXPECT_EQ(render_runtime_config(workload(runtime_config, aliases)), expected) << runtime_config;
  }
}

// Positions count from 1: in "port: {{web.missing}}" the prefix "port: {{" is 8 characters, so the
// name is at column 9; "{{> indent content=" is 19 characters, so "typo" is at column 20.
TEST_F(ConfigRendererTest, FieldFailuresNameTheFieldAndTheEnginesError) {
  const std::map<std::string, std::string> aliases = {{"web", "web"}};
  const std::pair<std::string, std::string> cases[] = {
      {"port: {{web.missing}}",
       "Failed to render field 'runtimeConfig': 'Missing variable \"web.missing\" at line 1, "
       "column 9'"},
      // Only the workload's own aliases are visible.
      {"{{unused}}",
       "Failed to render field 'runtimeConfig': 'Missing variable \"unused\" at line 1, column 3'"},
      {"{{> indent content=typo}}",
       "Failed to render field 'runtimeConfig': 'Missing variable \"typo\" at line 1, column 20'"},
      {"{{#each web.nope}}x{{/each}}",
       "Failed to render field 'runtimeConfig': 'Missing variable \"web.nope\" at line 1, column "
       "9'"},
      {"{{#web}}x{{/web}}",
       "Failed to render field 'runtimeConfig': 'Missing helper \"web\" at line 1, column 1'"},
      {"{{upper web.port}}",
       "Failed to render field 'runtimeConfig': 'Missing helper \"upper\" at line 1, column 1'"},
      {"{{> other}}",
       "Failed to render field 'runtimeConfig': 'Missing partial \"other\" at line 1, column 1'"},
      {"a\n{{#if web}}",
       "Failed to render field 'runtimeConfig': 'Unclosed block \"if\" at line 2, column 1'"},
  };
  for (const auto& [runtime_config, expected] : cases) {
    EXPECT_EQ(render_runtime_config(workload(runtime_config, aliases)), "error: " + expected)
        << runtime_config;
  }

  // The runtime config renders cleanly here, so the error must come from the agent field, reported
  // as "krondel".
  StoredWorkloadSpec bad_agent = workload("{{web.port}}", aliases);
  bad_agent.agent = "{{web.agent}}";
  EXPECT_EQ(render_runtime_config(bad_agent),
            "error: Failed to render field 'krondel': 'Missing variable \"web.agent\" at line 1, "
            "column 3'");

  StoredWorkloadSpec bad_file = workload("{{web.port}}", aliases);
  bad_file.files = {{"/etc/ok.conf", common::Data{"{{web.port}}"}},
                    {"/etc/app.conf", common::Data{"x\n{{web.nope}}"}}};
  EXPECT_EQ(render_runtime_config(bad_file),
            "error: Failed to render field 'files with mount point /etc/app.conf': 'Missing "
            "variable \"web.nope\" at line 2, column 3'");
}

TEST_F(ConfigRendererTest, MissingConfigKeyFailsNamingTheKey) {
  // "bad" fails on its alias alone, and the whole call yields only the error, with no result for
  // "good".
  const Workloads workloads = {{"good", workload("{{web.port}}", {{"web", "web"}})},
                               {"bad", workload("x", {{"alias", "absent_key"}})}};
  const auto rendered = renderer_.render_workloads(workloads, kConfigs);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error(), ConfigRenderError{NotExistingConfig{"absent_key"}});
  EXPECT_EQ(rendered.error().to_string(),
            "Workload references config key 'absent_key' that does not exist");
}

TEST_F(ConfigRendererTest, WorkloadsWithoutAliasesPassUnrendered) {
  // Tags in the runtime config, agent and file stay literal, and the one debug record is the skip
  // message.
  StoredWorkloadSpec plain = workload("literal {{web.port}}");
  plain.agent = "{{node.name}}";
  plain.files = {{"/f", common::Data{"{{x}}"}}};
  // The filter raises this target to debug, so any rendering record would also have been captured.
  test_support::CapturedLog log("krondod::krondo_server::config_renderer=debug");
  const auto rendered = renderer_.render_workloads({{"plain", plain}}, kConfigs);
  ASSERT_TRUE(rendered) << rendered.error().to_string();
  EXPECT_EQ(rendered->at("plain"), WorkloadSpec::from_stored("plain", plain));
  EXPECT_EQ(rendered->at("plain").runtime_config, "literal {{web.port}}");
  EXPECT_THAT(log.records(),
              ElementsAre("DEBUG krondod::krondo_server::config_renderer] Skipping to render "
                          "workload 'plain' as no config is assigned to the workload"));
}

// Everything but the rendered fields is copied; the instance is named after the rendered agent
// and the hash of the rendered runtime config; the aliases are dropped.
TEST_F(ConfigRendererTest, BuildsTheWorkloadSpecFromTheRenderedFields) {
  StoredWorkloadSpec stored = workload("port: {{web.port}}", {{"web", "web"}, {"node", "node"}});
  stored.agent = "{{node.name}}";
  stored.tags = {{"owner", "{{web.port}}"}};
  stored.dependencies = {{"db", common::AddCondition::AddCondSucceeded}};
  stored.restart_policy = common::RestartPolicy::Always;
  // The runtime, tags and mount point keep their tags literally, showing that only the runtime
  // config, agent and file contents are rendered.
  stored.runtime = "{{runtime}}";
  stored.control_interface_access.allow_rules = {
      common::StateRule{common::ReadWriteEnum::Read, {"desiredState"}}};
  stored.files = {{"/etc/{{web.port}}", common::Data{"listen {{web.port}}"}},
                  {"/bin/blob", common::Base64Data{"QUJD{{web.port}}"}},
                  {"/bin/plain", common::Base64Data{"QUJD"}}};

  const auto rendered = renderer_.render_workloads({{"app", stored}}, kConfigs);
  ASSERT_TRUE(rendered) << rendered.error().to_string();

  WorkloadSpec expected;
  // The instance takes the rendered agent "agent_B" and the hash of "port: 8080", not of the
  // template text.
  expected.instance_name = {"agent_B", "app", common::hash_config("port: 8080")};
  expected.tags = stored.tags;
  expected.dependencies = stored.dependencies;
  expected.restart_policy = common::RestartPolicy::Always;
  expected.runtime = "{{runtime}}";
  expected.runtime_config = "port: 8080";
  expected.files = {{"/etc/{{web.port}}", common::Data{"listen 8080"}},
                    {"/bin/blob", common::Base64Data{"QUJD8080"}},
                    {"/bin/plain", common::Base64Data{"QUJD"}}};
  expected.control_interface_access = stored.control_interface_access;
  EXPECT_EQ(rendered->at("app"), expected);
}

TEST_F(ConfigRendererTest, InstanceIdsFollowTheRenderedRuntimeConfig) {
  const Configs configs = {{"one", text("1")}, {"other_one", text("1")}, {"two", text("2")}};
  // "a" and "b" name different keys that both hold "1", so both render to "v: 1" and share an id
  // with "d", whose text is literally "v: 1"; "c" renders "v: 2" and differs.
  const Workloads workloads = {{"a", workload("v: {{c}}", {{"c", "one"}})},
                               {"b", workload("v: {{c}}", {{"c", "other_one"}})},
                               {"c", workload("v: {{c}}", {{"c", "two"}})},
                               {"d", workload("v: 1")}};
  const auto rendered = renderer_.render_workloads(workloads, configs);
  ASSERT_TRUE(rendered) << rendered.error().to_string();
  const auto id = [&](const std::string& name) { return rendered->at(name).instance_name.id; };
  EXPECT_EQ(id("a"), common::hash_config("v: 1"));
  EXPECT_EQ(id("a"), id("b"));
  EXPECT_EQ(id("a"), id("d"));
  EXPECT_NE(id("a"), id("c"));
  EXPECT_EQ(rendered->size(), 4u);
}

TEST_F(ConfigRendererTest, LogsTheContextAndTheResult) {
  // Trace level captures the debug context dump, the helper's warn record and the trace of the
  // result, in that order.
  test_support::CapturedLog log("krondod::krondo_server::config_renderer=trace");
  const auto rendered = renderer_.render_workloads(
      {{"w", workload("{{p.[1]}}{{log \"note\" level=\"warn\"}}", {{"p", "ports"}})}}, kConfigs);
  ASSERT_TRUE(rendered) << rendered.error().to_string();
  EXPECT_THAT(log.records(),
              ElementsAre("DEBUG krondod::krondo_server::config_renderer] Rendering workload 'w' "
                          "with config '{\"p\":[\"80\",\"443\"]}'",
                          "WARN  krondod::krondo_server::config_renderer] note",
                          StartsWith("TRACE krondod::krondo_server::config_renderer] Rendered "
                                     "CompleteState: {\"w\": WorkloadSpec { instance_name: w.")));
}

}  // namespace
}  // namespace krondo::server
