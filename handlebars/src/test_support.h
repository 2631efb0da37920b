#pragma once

// Helpers shared by the engine's tests: render a template and get its text or its error text.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "handlebars/src/registry.h"

namespace handlebars::testing {

// A template, its data as JSON text, and the rendered text or error display text expected.
struct RenderCase {
  std::string_view template_text;
  std::string_view data;
  std::string_view expected;
};

// The rendered text, or "error: " followed by the error's display text.
inline std::string render_or_error(const Registry& registry, std::string_view template_text,
                                   std::string_view data = "{}") {
  const auto rendered = registry.render_template(template_text, nlohmann::json::parse(data));
  return rendered ? *rendered : "error: " + rendered.error().to_string();
}

inline void expect_renders(const Registry& registry, const RenderCase& test_case) {
  SCOPED_TRACE(::testing::Message() << "template: " << test_case.template_text);
  EXPECT_EQ(render_or_error(registry, test_case.template_text, test_case.data), test_case.expected);
}

}  // namespace handlebars::testing
