// libFuzzer entry point: compiles and renders arbitrary input as a template. Any crash, hang,
// sanitizer report or escaping exception is a bug; errors returned as values are fine.
//
// Not part of the CMake build, which uses GCC; libFuzzer needs clang, and clang 14 cannot build
// it: libstdc++ 12 declares std::expected only when the compiler reports C++20 concepts
// (__cpp_concepts >= 202002L), which clang 14 and 16 do not, and with that macro raised clang 14
// still fails on std::expected's conditionally trivial special members. clang 16 compiles it with
// the macro raised by hand, as scripts/build-fuzzers does for the other fuzz targets. From the
// repository root:
//   clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -O1 -g \
//     -fsanitize=fuzzer,address,undefined -I. handlebars/src/template_fuzz.cpp \
//     $(ls handlebars/src/*.cpp | grep -v -e _test.cpp -e _fuzz.cpp) -o /tmp/template_fuzz
//   /tmp/template_fuzz -max_len=4096 -timeout=10

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "handlebars/src/registry.h"

namespace {

const handlebars::Registry& fuzz_registry() {
  static const handlebars::Registry registry = [] {
    handlebars::Registry r;
    r.set_log_function(nullptr);
    // Tighter than the defaults so that slow inputs fail fast instead of tripping the timeout.
    r.set_limits({.max_depth = 100, .max_steps = 200'000, .max_output_bytes = 1u << 20});
    (void)r.register_partial("indent", "{{content}}");
    (void)r.register_partial("item",
                             "- {{name}}\n{{#each tags}}  {{> indent content=this}}\n{{/each}}");
    return r;
  }();
  return registry;
}

const nlohmann::json& fuzz_data() {
  static const nlohmann::json data = nlohmann::json::parse(R"({
    "name": "web", "port": 8080, "ratio": 0.5, "on": true, "off": false, "none": null,
    "text": "line one\nline two\n", "html": "<a href=\"x\">&</a>",
    "list": [1, "two", {"name": "three", "tags": ["a", "b"]}, [4, 5], null],
    "map": {"b": {"name": "bee"}, "a": {"name": "ay", "tags": []}, "c": 3}
  })");
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const handlebars::Registry& registry = fuzz_registry();
  (void)registry.render_template(text, fuzz_data());
  handlebars::Registry strict = registry;
  strict.set_strict_mode(true);
  strict.set_escape_function(handlebars::no_escape);
  (void)strict.render_template(text, fuzz_data());
  return 0;
}
