#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace handlebars::detail {

// `~` written right after the opening braces (open) or right before the closing ones (close).
struct Strip {
  bool open = false;
  bool close = false;
};

// `a.b`, `this.a`, `../a`, `@index`, `@root.a`, `a.[0]`.
struct PathExpression {
  std::vector<std::string> parts;  // the segments to look up; `this`, `.` and `..` are removed
  std::size_t depth = 0;           // how many `../` lead the path
  bool data = false;               // an `@` variable
  bool scoped = false;             // starts with `this` or `.`: never a helper or block parameter
  std::string original;            // the path as written, for messages and closing tags
  std::size_t offset = 0;

  // A single plain name: the only kind of path that may name a helper or a block parameter.
  bool is_simple() const { return parts.size() == 1 && depth == 0 && !data && !scoped; }
};

struct LiteralExpression {
  nlohmann::json value;
};

struct SubExpression;
using Expression =
    std::variant<PathExpression, LiteralExpression, std::unique_ptr<const SubExpression>>;

struct HashPair {
  std::string key;
  Expression value;
};

// The head of a tag with its arguments: `name param... key=value...`.
struct Call {
  PathExpression name;
  std::vector<Expression> params;
  std::vector<HashPair> hash;
  std::size_t offset = 0;  // where the tag starts

  bool has_arguments() const { return !params.empty() || !hash.empty(); }
};

struct SubExpression {
  Call call;
};

struct Program;

struct ContentStatement {
  std::string original;  // as written; standalone detection looks at this
  std::string value;     // what is rendered after whitespace control
  bool left_stripped = false;
  bool right_stripped = false;
  std::size_t offset = 0;
};

struct MustacheStatement {
  Call call;
  bool escaped = true;
  Strip strip;
};

struct CommentStatement {
  Strip strip;
};

struct PartialStatement {
  Expression name;
  std::vector<Expression> params;  // at most one: the partial's context
  std::vector<HashPair> hash;
  Strip strip;
  std::string indent;  // the white space before a standalone partial call on its line
  std::size_t offset = 0;
};

// A block `{{#name}}...{{else}}...{{/name}}`, a raw block or an inline partial definition
// `{{#*inline "name"}}...{{/inline}}`.
struct BlockStatement {
  Call call;
  std::vector<std::string> block_params;  // `as |item index|`
  // The body written first and the one after `{{else}}` (or `{{^}}`).
  std::unique_ptr<Program> program;
  std::unique_ptr<Program> inverse;
  bool inline_partial = false;
  std::string inline_partial_name;
  Strip open_strip;
  Strip inverse_strip;
  Strip close_strip;
};

using Statement = std::variant<ContentStatement, MustacheStatement, BlockStatement,
                               PartialStatement, CommentStatement>;

struct Program {
  std::vector<Statement> body;
  // An `{{else if ...}}` chain: the body is the single block that continues the chain.
  bool chained = false;
  // Indexes into body of the inline partials this program defines; each is visible from where it
  // stands to the end of the program, and to partials called from there.
  std::vector<std::size_t> inline_partials;
};

}  // namespace handlebars::detail
