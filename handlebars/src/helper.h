#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "handlebars/src/error.h"

namespace handlebars {

class Registry;

// The data variables and block parameters for one rendering of a block, e.g. one iteration.
struct BlockData {
  std::optional<std::size_t> index;     // @index; when set, @first and @last are defined too
  const nlohmann::json* key = nullptr;  // @key
  bool first = false;                   // @first
  bool last = false;                    // @last
  // The values for the block's parameters `as |a b|`, in order; surplus values are ignored.
  std::span<const nlohmann::json* const> block_params;
};

struct HashArgument {
  std::string_view key;
  const nlohmann::json* value;
};

namespace detail {
// Renders the bodies of the block a helper was called with; implemented by the renderer.
class BlockRenderer {
 public:
  virtual std::expected<std::string, Error> render(bool inverse, const nlohmann::json& context,
                                                   const BlockData& data) const = 0;
  virtual bool has(bool inverse) const = 0;

 protected:
  ~BlockRenderer() = default;
};
}  // namespace detail

// What a helper is called with: its evaluated arguments, the current context and, for a block
// helper, the block's bodies. Everything it refers to lives only for the duration of the call.
//
// For `{{#name a b key=c as |x y|}}body{{else}}inverse{{/name}}` the positional arguments are the
// values of a and b, the hash holds key, render_block renders the body and render_inverse the
// inverse.
class HelperCall {
 public:
  // Built by the engine.
  struct Parts {
    std::string_view name;
    std::span<const nlohmann::json* const> params;
    std::span<const HashArgument> hash;
    const nlohmann::json* context = nullptr;
    const Registry* registry = nullptr;
    const detail::BlockRenderer* block = nullptr;
  };
  explicit HelperCall(const Parts& parts) : parts_(parts) {}

  // The name the helper was called by.
  std::string_view name() const { return parts_.name; }

  std::size_t param_count() const { return parts_.params.size(); }
  // The positional argument at the index; null beyond the last one. A path that names nothing
  // in the data is null too: outside strict mode always, in strict mode only where the helper's
  // MissingArgument rule lets it through.
  const nlohmann::json& param(std::size_t index) const;

  std::span<const HashArgument> hash() const { return parts_.hash; }
  // The hash argument with this key, nullptr if there is none.
  const nlohmann::json* hash_value(std::string_view key) const;

  // The context (`this`) at the call.
  const nlohmann::json& context() const { return *parts_.context; }

  bool has_block() const { return parts_.block->has(false); }
  bool has_inverse() const { return parts_.block->has(true); }

  // Renders the block body (or the inverse) with the context; empty text when there is none.
  // A context other than the current one becomes the new `this`, and `../` leads back.
  std::expected<std::string, Error> render_block(const nlohmann::json& context,
                                                 const BlockData& data = {}) const {
    return parts_.block->render(false, context, data);
  }
  std::expected<std::string, Error> render_inverse(const nlohmann::json& context) const {
    return parts_.block->render(true, context, {});
  }

  const Registry& registry() const { return *parts_.registry; }

 private:
  Parts parts_;
};

// A helper returns the value that `{{name ...}}` writes (escaped) or a subexpression passes on;
// a block helper returns the text of its block. A failure is reported with helper_error().
using HelperResult = std::expected<nlohmann::json, Error>;
using HelperFunction = std::function<HelperResult(const HelperCall&)>;

// What strict mode does with an argument (positional or hash) that names nothing in the data.
// Outside strict mode such an argument is null for every helper.
enum class MissingArgument {
  kFail,             // the render fails with the missing-variable error naming the path
  kNull,             // the helper sees null, which is false (if, unless)
  kNullWithInverse,  // null when the block has an `{{else}}`, a failure otherwise (each, with)
};

}  // namespace handlebars
