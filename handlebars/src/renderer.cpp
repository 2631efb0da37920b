/*
 * Renders a compiled template's program against JSON data using the helpers, partials, escape and
 * log settings of a Registry. A Renderer walks statements recursively, and each nested context
 * carries a Frame on the stack linking outwards to the enclosing context, data variables, block
 * parameters and inline partials. Block helpers receive a BlockBodies object that calls back into
 * render_body, so helper-driven bodies share the same frames and limits. One Renderer serves one
 * render call: step, nesting-depth and output-byte counters accumulate across the whole template
 * and yield positioned kLimitExceeded errors. Values are borrowed from the data or template where
 * possible and owned only when computed.
 */
#include "handlebars/src/renderer.h"

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "handlebars/src/helper.h"
#include "handlebars/src/indent.h"
#include "handlebars/src/registry.h"
#include "handlebars/src/value.h"

namespace handlebars::detail {
namespace {

using Json = nlohmann::json;
using Status = std::expected<void, Error>;

// The value of an expression: borrowed from the data or the template, or owned when computed
// (helper results, data variables, partial contexts with hash arguments).
class Value {
 public:
  // The referenced JSON must outlive the Value; it is used for data and template literals that
  // live for the whole render.
  static Value borrowed(const Json& value) { return Value(&value); }
  static Value owned(Json value) { return Value(std::move(value)); }
  // A single shared static null lets missing values be returned without allocating.
  static Value null() {
    static const Json kNull;
    return borrowed(kNull);
  }

  // An owned value takes precedence; borrowed_ stays null exactly when the value is owned.
  const Json& get() const { return owned_ ? *owned_ : *borrowed_; }

 private:
  explicit Value(const Json* value) : borrowed_(value) {}
  explicit Value(Json value) : owned_(std::move(value)) {}

  const Json* borrowed_ = nullptr;
  std::optional<Json> owned_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Data variables of one block rendering, chained to those of the enclosing blocks.
struct DataFrame {
  // Followed by `@../name` to reach the data variables of enclosing blocks.
  const DataFrame* parent = nullptr;
  const BlockData* variables = nullptr;
};

// Block parameters `as |a b|` in scope, innermost first.
struct BlockParamScope {
  // names and values are parallel, but values may be shorter than names; a name without a value
  // resolves to null in block_param.
  std::span<const std::string> names;
  std::span<const Json* const> values;
  const BlockParamScope* outer = nullptr;
};

// Inline partials defined by a program being rendered, innermost first. A definition counts from
// where it stands: only those before the statement being rendered are visible.
struct InlineScope {
  const Program* program = nullptr;
  const CompiledTemplate* source = nullptr;
  const InlineScope* outer = nullptr;
  // Updated by render_program before each statement, so render_partial only sees definitions at
  // smaller indexes.
  std::size_t rendering = 0;  // index into program->body of the statement being rendered
};

// Where rendering stands. Frames live on the stack and point outwards only.
struct Frame {
  const Json* context = nullptr;
  // Set only when a block or partial changes the context. A body that keeps the context keeps the
  // same outer, so `../` skips helpers like `if`.
  const Frame* outer = nullptr;  // the frame of the enclosing, different context: `../`
  const DataFrame* data = nullptr;
  const BlockParamScope* block_params = nullptr;
  const InlineScope* inlines = nullptr;
  const CompiledTemplate* source = nullptr;  // the template being rendered, for error positions
};

// A helper's evaluated arguments; the pointer lists are what the helper sees.
struct Arguments {
  // Values are owned here so the pointers handed to the helper in invoke stay valid for the whole
  // call.
  std::vector<Value> params;
  std::vector<std::pair<std::string_view, Value>> hash;
};

class Renderer {
 public:
  // The limits are copied once. Because the counters below are per Renderer, a fresh Renderer is
  // needed for each render.
  Renderer(const Registry& registry, const Json& root)
      : registry_(registry), root_(root), limits_(registry.limits()) {}

  // The scope lives on this stack frame and is linked into the frame only when the program defines
  // inline partials. Otherwise the enclosing scopes remain visible unchanged.
  Status render_program(const Program& program, const Frame& frame, std::string& out) {
    Frame inner = frame;
    InlineScope scope;
    if (!program.inline_partials.empty()) {
      scope = InlineScope{.program = &program, .source = frame.source, .outer = frame.inlines};
      inner.inlines = &scope;
    }
    // Example: with an inline partial defined at index 2, a partial call at index 1 sees rendering
    // == 1 and skips that definition.
    for (std::size_t i = 0; i < program.body.size(); ++i) {
      scope.rendering = i;
      if (auto status = render_statement(program.body[i], inner, out); !status) return status;
    }
    return {};
  }

  // Renders one body of a block for a helper (see HelperCall::render_block).
  Result<std::string> render_body(const BlockStatement* block, bool inverse, const Json& context,
                                  const BlockData& data, const Frame& frame) {
    // A helper called from a plain mustache has no block, so both bodies render as empty strings.
    if (block == nullptr) return std::string();
    const Program* program = inverse ? block->inverse.get() : block->program.get();
    if (program == nullptr) return std::string();
    // Each body rendering costs a step and a nesting level, so a helper looping over its body is
    // bounded by the same limits as the template.
    if (auto status = step(block->call.offset, frame); !status) {
      return std::unexpected(std::move(status.error()));
    }
    // The guard is held until this method returns, keeping the depth raised while the body
    // renders.
    auto depth = enter(block->call.offset, frame);
    if (!depth) return std::unexpected(std::move(depth.error()));

    Frame inner = frame;
    // A new context pushes the helper's frame as outer so `../` reaches it; an unchanged context
    // keeps frame.outer.
    if (&context != frame.context) {
      inner.context = &context;
      inner.outer = &frame;
    }
    DataFrame data_frame{.parent = frame.data, .variables = &data};
    // A data frame is added only when the helper supplies an index or key. Otherwise @index and
    // the like resolve to the enclosing blocks' values.
    if (data.index || data.key != nullptr) inner.data = &data_frame;
    // Only as many values as both sides have are taken; declared names beyond the supplied values
    // resolve to null.
    BlockParamScope params{.names = block->block_params,
                           .values = data.block_params.first(
                               std::min(data.block_params.size(), block->block_params.size())),
                           .outer = frame.block_params};
    if (!block->block_params.empty()) inner.block_params = &params;

    std::string out;
    if (auto status = render_program(*program, inner, out); !status) {
      return std::unexpected(std::move(status.error()));
    }
    return out;
  }

 private:
  // Counts the nesting of block bodies and partials while one is rendered.
  class DepthGuard {
   public:
    explicit DepthGuard(std::size_t& depth) : depth_(&depth) { ++*depth_; }
    // The moved-from guard is disarmed so the depth is decremented only once.
    DepthGuard(DepthGuard&& other) noexcept : depth_(std::exchange(other.depth_, nullptr)) {}
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    DepthGuard& operator=(DepthGuard&&) = delete;
    ~DepthGuard() {
      if (depth_ != nullptr) --*depth_;
    }

   private:
    std::size_t* depth_;
  };

  // The block bodies a helper call may render.
  class BlockBodies final : public BlockRenderer {
   public:
    BlockBodies(Renderer& renderer, const BlockStatement* block, const Frame& frame)
        : renderer_(renderer), block_(block), frame_(frame) {}

    std::expected<std::string, Error> render(bool inverse, const Json& context,
                                             const BlockData& data) const override {
      return renderer_.render_body(block_, inverse, context, data, frame_);
    }
    bool has(bool inverse) const override {
      if (block_ == nullptr) return false;
      return (inverse ? block_->inverse : block_->program) != nullptr;
    }

   private:
    Renderer& renderer_;
    const BlockStatement* block_;
    const Frame& frame_;
  };

  Error error_at(ErrorKind kind, std::string message, std::size_t offset,
                 const Frame& frame) const {
    // Every Frame built here sets source, and the position is computed from the byte offset into
    // that template's text.
    const SourcePosition position = locate(frame.source->source, offset);
    return Error{.kind = kind,
                 .message = std::move(message),
                 .template_name = frame.source->name,
                 .line = position.line,
                 .column = position.column};
  }

  Result<DepthGuard> enter(std::size_t offset, const Frame& frame) {
    // The count is raised before the check, so the level being entered counts. On failure the
    // guard is destroyed, undoing the increment.
    DepthGuard guard(depth_);
    if (depth_ > limits_.max_depth) {
      return std::unexpected(error_at(ErrorKind::kLimitExceeded,
                                      "Blocks and partials are nested deeper than " +
                                          std::to_string(limits_.max_depth) + " levels",
                                      offset, frame));
    }
    return guard;
  }

  Status step(std::size_t offset, const Frame& frame) {
    // Pre-incremented: with max_steps 100, the 101st step fails.
    if (++steps_ > limits_.max_steps) {
      return std::unexpected(
          error_at(ErrorKind::kLimitExceeded,
                   "Rendering takes more than " + std::to_string(limits_.max_steps) + " steps",
                   offset, frame));
    }
    return {};
  }

  Status charge_output(std::size_t bytes, std::size_t offset, const Frame& frame) {
    // Charged before the text is appended. Bodies rendered for helpers are charged as they render,
    // since they share this counter.
    output_bytes_ += bytes;
    if (output_bytes_ > limits_.max_output_bytes) {
      return std::unexpected(
          error_at(ErrorKind::kLimitExceeded,
                   "Rendered output exceeds " + std::to_string(limits_.max_output_bytes) + " bytes",
                   offset, frame));
    }
    return {};
  }

  Status render_statement(const Statement& statement, const Frame& frame, std::string& out) {
    if (const auto* content = std::get_if<ContentStatement>(&statement)) {
      if (auto status = charge_output(content->value.size(), content->offset, frame); !status)
        return status;
      out += content->value;
      return {};
    }
    if (const auto* mustache = std::get_if<MustacheStatement>(&statement)) {
      return render_mustache(*mustache, frame, out);
    }
    if (const auto* block = std::get_if<BlockStatement>(&statement)) {
      // Inline partials are definitions; render_program makes them visible.
      return block->inline_partial ? Status{} : render_block(*block, frame, out);
    }
    if (const auto* partial = std::get_if<PartialStatement>(&statement)) {
      return render_partial(*partial, frame, out);
    }
    return {};  // comments
  }

  Status render_mustache(const MustacheStatement& mustache, const Frame& frame, std::string& out) {
    if (auto status = step(mustache.call.offset, frame); !status) return status;
    auto value = evaluate_call(mustache.call, frame, false);
    if (!value) return std::unexpected(std::move(value.error()));
    const Json& json = value->get();
    std::string converted;
    // String values are referenced without copying; other JSON is converted into converted, which
    // must outlive text.
    const std::string& text =
        json.is_string() ? json.get_ref<const std::string&>() : (converted = to_text(json));
    const EscapeFunction& escape = registry_.escape_function();
    // Escaping happens only for double-brace mustaches and only when an escape function is set.
    // The size charged is the escaped size.
    if (mustache.escaped && escape) {
      const std::string escaped = escape(text);
      if (auto status = charge_output(escaped.size(), mustache.call.offset, frame); !status) {
        return status;
      }
      out += escaped;
    } else {
      if (auto status = charge_output(text.size(), mustache.call.offset, frame); !status) {
        return status;
      }
      out += text;
    }
    return {};
  }

  // A block always calls a helper: `{{#name}}` over a data value is no section in this dialect.
  Status render_block(const BlockStatement& block, const Frame& frame, std::string& out) {
    // The block itself is one step, and invoke counts another when the helper runs.
    if (auto status = step(block.call.offset, frame); !status) return status;
    const Call& call = block.call;
    const Registry::RegisteredHelper* helper = helper_for(call.name, frame);
    if (helper == nullptr) return std::unexpected(missing_helper(call, frame));
    // Whether an {{else}} body exists decides kNullWithInverse tolerance for the arguments.
    auto arguments = evaluate_arguments(call, *helper, block.inverse != nullptr, frame);
    if (!arguments) return std::unexpected(std::move(arguments.error()));
    auto result = invoke(helper->function, call, std::move(*arguments), frame, &block);
    if (!result) return std::unexpected(std::move(result.error()));
    append_text(out, result->get());
    return {};
  }

  Status render_partial(const PartialStatement& partial, const Frame& frame, std::string& out) {
    if (auto status = step(partial.offset, frame); !status) return status;
    // The partial name is itself an expression; its value is converted to text before lookup.
    auto name_value = evaluate(partial.name, frame, false);
    if (!name_value) return std::unexpected(std::move(name_value.error()));
    const std::string name = to_text(name_value->get());

    const Program* program = nullptr;
    const CompiledTemplate* source = nullptr;
    // Searches the innermost scope first and stops at the first scope containing a visible match.
    for (const InlineScope* scope = frame.inlines; scope != nullptr && program == nullptr;
         scope = scope->outer) {
      // The latest definition before the call wins.
      const std::vector<std::size_t>& definitions = scope->program->inline_partials;
      for (auto index = definitions.rbegin(); index != definitions.rend(); ++index) {
        // Definitions at or after the statement being rendered are not yet visible.
        if (*index >= scope->rendering) continue;
        const auto& definition = std::get<BlockStatement>(scope->program->body[*index]);
        if (definition.inline_partial_name == name) {
          program = definition.program.get();
          // Errors inside an inline partial report the template that defined it.
          source = scope->source;
          break;
        }
      }
    }
    if (program == nullptr) {
      // Registered partials are consulted only when no visible inline partial matches.
      const Template* registered = registry_.partial(name);
      if (registered == nullptr) {
        return std::unexpected(error_at(ErrorKind::kMissingPartial,
                                        "Missing partial \"" + name + "\"", partial.offset, frame));
      }
      program = &registered->compiled().program;
      source = &registered->compiled();
    }

    // The context and the hash arguments of a partial must exist in strict mode: a typo in
    // `{{> indent content=typo}}` must not render as nothing.
    Value context = Value::borrowed(*frame.context);
    // Only the first parameter is used as the partial's context.
    if (!partial.params.empty()) {
      auto value = evaluate(partial.params.front(), frame, false);
      if (!value) return std::unexpected(std::move(value.error()));
      context = std::move(*value);
    }
    if (!partial.hash.empty()) {
      // Hash arguments extend (a copy of) the context.
      Json extended = context.get().is_object() ? context.get() : Json::object();
      for (const HashPair& pair : partial.hash) {
        auto value = evaluate(pair.value, frame, false);
        if (!value) return std::unexpected(std::move(value.error()));
        extended[pair.key] = value->get();
      }
      context = Value::owned(std::move(extended));
    }

    auto depth = enter(partial.offset, frame);
    if (!depth) return std::unexpected(std::move(depth.error()));
    // As in render_body, an unchanged context keeps the current outer frame, and a new one points
    // `../` at the caller's frame.
    Frame inner{.context = &context.get(),
                .outer = &context.get() == frame.context ? frame.outer : &frame,
                .data = frame.data,
                .block_params = nullptr,  // block parameters are lexical: not seen by partials
                .inlines = frame.inlines,
                .source = source};
    // Without indentation the partial writes straight into out. Otherwise it renders into a
    // temporary string that append_indented then indents.
    if (partial.indent.empty()) return render_program(*program, inner, out);

    std::string text;
    if (auto status = render_program(*program, inner, text); !status) return status;
    const std::size_t before = out.size();
    append_indented(out, text, partial.indent);
    // The partial's own text was already charged while rendering, so only the added indentation
    // bytes are charged here.
    return charge_output(out.size() - before - text.size(), partial.offset, frame);
  }

  // A simple name that is not a block parameter may name a helper.
  const Registry::RegisteredHelper* helper_for(const PathExpression& name,
                                               const Frame& frame) const {
    // Dotted, scoped or deeper paths never name helpers, and a block parameter shadows a helper of
    // the same name.
    if (!name.is_simple() || block_param(name.parts.front(), frame) != nullptr) return nullptr;
    return registry_.helper(name.parts.front());
  }

  Error missing_helper(const Call& call, const Frame& frame) const {
    return error_at(ErrorKind::kMissingHelper, "Missing helper \"" + call.name.original + "\"",
                    call.offset, frame);
  }

  // `{{name args}}` or `(name args)`: a helper call; `{{name}}` is a helper when one has the name,
  // otherwise a path.
  Result<Value> evaluate_call(const Call& call, const Frame& frame, bool subexpression) {
    if (const Registry::RegisteredHelper* helper = helper_for(call.name, frame)) {
      auto arguments = evaluate_arguments(call, *helper, false, frame);
      if (!arguments) return std::unexpected(std::move(arguments.error()));
      return invoke(helper->function, call, std::move(*arguments), frame, nullptr);
    }
    // A subexpression or a mustache with arguments must be a helper. Only a bare {{name}} falls
    // back to a path lookup.
    if (subexpression || call.has_arguments()) return std::unexpected(missing_helper(call, frame));
    return resolve_path(call.name, frame, false);
  }

  // An argument; `tolerate_missing` makes a path that names nothing null even in strict mode.
  Result<Value> evaluate(const Expression& expression, const Frame& frame, bool tolerate_missing) {
    if (const auto* path = std::get_if<PathExpression>(&expression)) {
      return resolve_path(*path, frame, tolerate_missing);
    }
    if (const auto* literal = std::get_if<LiteralExpression>(&expression)) {
      // Literals are borrowed from the compiled template, which outlives the render.
      return Value::borrowed(literal->value);
    }
    return evaluate_call(std::get<std::unique_ptr<const SubExpression>>(expression)->call, frame,
                         true);
  }

  Result<Arguments> evaluate_arguments(const Call& call, const Registry::RegisteredHelper& helper,
                                       bool has_inverse, const Frame& frame) {
    // kNull always tolerates missing arguments; kNullWithInverse tolerates them only for blocks
    // with an {{else}} body. Mustache calls pass has_inverse false.
    const bool tolerate_missing =
        helper.missing_argument == MissingArgument::kNull ||
        (helper.missing_argument == MissingArgument::kNullWithInverse && has_inverse);
    Arguments arguments;
    arguments.params.reserve(call.params.size());
    for (const Expression& param : call.params) {
      auto value = evaluate(param, frame, tolerate_missing);
      if (!value) return std::unexpected(std::move(value.error()));
      arguments.params.push_back(std::move(*value));
    }
    for (const HashPair& pair : call.hash) {
      auto value = evaluate(pair.value, frame, tolerate_missing);
      if (!value) return std::unexpected(std::move(value.error()));
      arguments.hash.emplace_back(pair.key, std::move(*value));
    }
    return arguments;
  }

  Result<Value> invoke(const HelperFunction& helper, const Call& call, Arguments arguments,
                       const Frame& frame, const BlockStatement* block) {
    // Every helper invocation costs a step, including the one already charged for its block
    // statement.
    if (auto status = step(call.offset, frame); !status) {
      return std::unexpected(std::move(status.error()));
    }
    // These pointers point into arguments, which lives until invoke returns.
    std::vector<const Json*> params;
    params.reserve(arguments.params.size());
    for (const Value& value : arguments.params) params.push_back(&value.get());
    std::vector<HashArgument> hash;
    hash.reserve(arguments.hash.size());
    for (const auto& [key, value] : arguments.hash) hash.push_back({key, &value.get()});

    // bodies refers to this frame, so a helper can render its block bodies only during this call.
    const BlockBodies bodies(*this, block, frame);
    const HelperCall helper_call(HelperCall::Parts{.name = call.name.original,
                                                   .params = params,
                                                   .hash = hash,
                                                   .context = frame.context,
                                                   .registry = &registry_,
                                                   .block = &bodies});
    HelperResult result = helper(helper_call);
    if (!result) {
      Error error = std::move(result.error());
      // Only errors without a position get the call's position. Errors from nested body rendering
      // keep their inner position, as the strict-mode test inside a repeat block shows.
      if (!error.has_position()) {
        const SourcePosition position = locate(frame.source->source, call.offset);
        error.template_name = frame.source->name;
        error.line = position.line;
        error.column = position.column;
      }
      return std::unexpected(std::move(error));
    }
    return Value::owned(std::move(*result));
  }

  static const Json* block_param(const std::string& name, const Frame& frame) {
    for (const BlockParamScope* scope = frame.block_params; scope != nullptr;
         scope = scope->outer) {
      for (std::size_t i = 0; i < scope->names.size(); ++i) {
        if (scope->names[i] == name) {
          // A declared name with no supplied value resolves to null, not to a missing variable.
          return i < scope->values.size() ? scope->values[i] : &Value::null().get();
        }
      }
    }
    return nullptr;
  }

  Error missing_variable(const PathExpression& path, const Frame& frame) const {
    return error_at(ErrorKind::kMissingVariable, "Missing variable \"" + path.original + "\"",
                    path.offset, frame);
  }

  // A path that names nothing: an error in strict mode unless tolerated, otherwise null.
  Result<Value> missing(const PathExpression& path, const Frame& frame,
                        bool tolerate_missing) const {
    // In strict mode a missing path fails unless the helper's MissingArgument setting tolerates
    // it; otherwise it is null.
    if (registry_.strict_mode() && !tolerate_missing) {
      return std::unexpected(missing_variable(path, frame));
    }
    return Value::null();
  }

  Result<Value> resolve_path(const PathExpression& path, const Frame& frame,
                             bool tolerate_missing) {
    if (path.data) return resolve_data(path, frame, tolerate_missing);
    // Block parameters are checked only for unscoped paths without `../`; navigation then
    // continues from the second part.
    if (!path.scoped && path.depth == 0 && !path.parts.empty()) {
      if (const Json* value = block_param(path.parts.front(), frame)) {
        return navigate(*value, path, 1, frame, tolerate_missing);
      }
    }
    const Frame* target = &frame;
    // Each `../` climbs one outer frame. Climbing past the root frame counts as a missing path.
    for (std::size_t i = 0; i < path.depth && target != nullptr; ++i) target = target->outer;
    if (target == nullptr) return missing(path, frame, tolerate_missing);
    return navigate(*target->context, path, 0, frame, tolerate_missing);
  }

  // `@root`, `@index`, `@key`, `@first`, `@last`, and `@../index` for an enclosing block's.
  Result<Value> resolve_data(const PathExpression& path, const Frame& frame,
                             bool tolerate_missing) {
    const DataFrame* data = frame.data;
    // `@../` climbs parent data frames. If it runs out, data becomes null and only @root can still
    // resolve.
    for (std::size_t i = 0; i < path.depth && data != nullptr; ++i) data = data->parent;
    const std::string& name = path.parts.front();
    // @root ignores any `../` and navigates the remaining parts from the original data.
    if (name == "root") return navigate(root_, path, 1, frame, tolerate_missing);
    // Searches outwards until a frame provides the variable, so @index inside a keyed-only block
    // finds an enclosing loop's index.
    for (; data != nullptr; data = data->parent) {
      const BlockData& variables = *data->variables;
      std::optional<Value> value;
      if (name == "key" && variables.key != nullptr) value = Value::borrowed(*variables.key);
      // @first and @last exist only alongside an index.
      if (variables.index) {
        if (name == "index") value = Value::owned(*variables.index);
        if (name == "first") value = Value::owned(variables.first);
        if (name == "last") value = Value::owned(variables.last);
      }
      if (!value) continue;
      if (path.parts.size() == 1) return std::move(*value);
      // Members of a data variable (rare, e.g. `@key.length`) are looked up on a copy.
      auto member = navigate(value->get(), path, 1, frame, tolerate_missing);
      if (!member) return member;
      return Value::owned(member->get());
    }
    return missing(path, frame, tolerate_missing);
  }

  // Looks up path.parts[first...] one after the other, starting at the value.
  Result<Value> navigate(const Json& start, const PathExpression& path, std::size_t first,
                         const Frame& frame, bool tolerate_missing) {
    const Json* value = &start;
    for (std::size_t i = first; i < path.parts.size(); ++i) {
      const std::string& part = path.parts[i];
      const bool last = i + 1 == path.parts.size();
      const Json* next = nullptr;
      if (value->is_object()) {
        const auto found = value->find(part);
        if (found != value->end()) next = &*found;
      } else if (value->is_array()) {
        // length is answered only as the final part on an array.
        if (part == "length" && last) return Value::owned(value->size());
        // A part that is not an index, or an index past the end, counts as missing.
        if (const auto index = array_index(part); index && *index < value->size()) {
          next = &(*value)[*index];
        }
      }
      // Reaching a scalar before the last part, or a key that is absent, makes the path missing.
      if (next == nullptr) return missing(path, frame, tolerate_missing);
      value = next;
    }
    // The result is borrowed from the data or a block value, never copied.
    return Value::borrowed(*value);
  }

  const Registry& registry_;
  const Json& root_;
  const RenderLimits limits_;
  // Current nesting of block bodies and partials, kept by DepthGuard.
  std::size_t depth_ = 0;
  std::size_t steps_ = 0;
  std::size_t output_bytes_ = 0;
};

}  // namespace

std::expected<std::string, Error> render(const Registry& registry, const CompiledTemplate& compiled,
                                         const nlohmann::json& data) {
  // A new Renderer per call starts all counters at zero, and the Registry is only read.
  Renderer renderer(registry, data);
  // The root frame has no outer, so `../` at the top level resolves as missing.
  const Frame root{.context = &data, .source = &compiled};
  std::string out;
  if (auto status = renderer.render_program(compiled.program, root, out); !status) {
    return std::unexpected(std::move(status.error()));
  }
  return out;
}

}  // namespace handlebars::detail
