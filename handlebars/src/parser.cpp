/*
 * Parses a template into a Program tree using recursive descent over the token list from
 * tokenize(). parse() tokenizes, hands the tokens to a Parser, and applies whitespace control only
 * when parsing succeeds. The Parser keeps a cursor pos_ that peek and advance clamp to the last
 * token. parse_program collects statements until it reaches a token that ends a body. The
 * statement parsers then share parse_call, parse_arguments, parse_param and parse_path, and each
 * error comes back as a SyntaxError at the byte offset of the offending token. One depth_ counter,
 * held through NestingGuard, caps how deeply blocks, else-if links and subexpressions can nest
 * together.
 */
#include "handlebars/src/parser.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "handlebars/src/whitespace_control.h"

namespace handlebars::detail {
namespace {

template <typename T>
using Result = std::expected<T, SyntaxError>;

// Returns std::unexpected rather than an expected, so one call converts into any Result<T>,
// whatever T is.
std::unexpected<SyntaxError> fail(std::string message, std::size_t offset) {
  return std::unexpected(SyntaxError{.message = std::move(message), .offset = offset});
}

// Quoted strings count as literals here too, so callers that want only bare words must exclude
// kString themselves.
bool is_literal(TokenKind kind) {
  return kind == TokenKind::kString || kind == TokenKind::kNumber || kind == TokenKind::kBoolean ||
         kind == TokenKind::kNull || kind == TokenKind::kUndefined;
}

// A text with no dot is tried as a 64-bit integer, and it is kept as one only if the whole text
// parses. So "42" gives the integer 42. "1e3" stops at 'e', and an integer too large for 64 bits
// reports out of range, so both fall through to double; "1e3" becomes 1000.0 and "1.5" becomes
// 1.5.
nlohmann::json number_value(const std::string& text) {
  if (text.find('.') == std::string::npos) {
    std::int64_t integer = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
    if (error == std::errc() && end == text.data() + text.size()) return integer;
  }
  double number = 0;
  // The result is not checked, so a text the double parse cannot read leaves the number at 0.
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// A boolean is true only for the exact text "true". Null, undefined and any other kind become JSON
// null.
nlohmann::json literal_value(const Token& token) {
  switch (token.kind) {
    case TokenKind::kString: return token.text;
    case TokenKind::kNumber: return number_value(token.text);
    case TokenKind::kBoolean: return token.text == "true";
    default: return nullptr;
  }
}

// Holds the tokens, the cursor and the nesting depth for a single parse; each parse_* method
// starts at peek() and leaves the cursor just past what it consumed.
class Parser {
 public:
  // text_ is only a view, so the caller's text must outlive the parser, because messages and path
  // originals are cut from it by offset.
  Parser(std::string_view text, std::vector<Token> tokens)
      : text_(text), tokens_(std::move(tokens)) {}

  // At the top level only kEnd may stop the program. A closing tag gets its own message, and an
  // "{{else}}" or "{{else x}}" gets "outside a block", as in "\"{{else}}\" outside a block".
  Result<Program> parse_template() {
    auto program = parse_program();
    if (!program) return program;
    const Token& token = peek();
    if (token.kind == TokenKind::kOpenEndBlock) {
      return fail("Closing tag " + source_of(token, true) + " without an open block", token.offset);
    }
    if (token.kind != TokenKind::kEnd) {
      return fail(source_of(token, true) + " outside a block", token.offset);
    }
    return program;
  }

 private:
  // Counts the nesting of blocks and subexpressions while one is being parsed.
  class NestingGuard {
   public:
    // The counter goes up on construction and down in the destructor, so depth_ is restored on
    // every return path, including errors. With kMaxNestingDepth at 100, the 101st nested level
    // reports too_deep.
    explicit NestingGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool too_deep() const { return depth_ > kMaxNestingDepth; }

   private:
    std::size_t& depth_;
  };

  // Lookahead past the end returns the last token, so peek(1) near the end needs no bounds check.
  const Token& peek(std::size_t ahead = 0) const {
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  // The cursor never moves past the last token, so repeated advance at the end keeps returning it.
  // The reference stays valid because tokens_ is never modified.
  const Token& advance() {
    const Token& token = peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return token;
  }

  // The token as written, for messages; a tag opener is shown with the rest of its tag.
  std::string source_of(const Token& token, bool whole_tag = false) const {
    // With whole_tag, the quoted text runs to the first "}}" after the token's start. So the
    // opener of "{{/if}}" is shown as "\"{{/if}}\"" rather than as the opener alone.
    if (token.kind == TokenKind::kEnd) return "end of template";
    std::size_t end = token.end;
    if (whole_tag) {
      const std::size_t close = text_.find("}}", token.offset);
      if (close != std::string_view::npos) end = close + 2;
    }
    // Appended piecewise: `"\"" + std::string(...)` trips GCC 12's -Wrestrict at -O3.
    std::string quoted = "\"";
    quoted += text_.substr(token.offset, end - token.offset);
    quoted += '"';
    return quoted;
  }
  // Consumes the token only when it matches. On a mismatch the cursor stays put and the message
  // names both the expected and the found text, as in Expected ")" but found "}}".
  Result<Token> expect(TokenKind kind, std::string_view what) {
    const Token& token = peek();
    if (token.kind != kind) {
      return fail("Expected " + std::string(what) + " but found " + source_of(token), token.offset);
    }
    return advance();
  }
  Result<Token> expect_close(TokenKind kind = TokenKind::kClose) {
    // The quoted brace texts shown in messages: kClose picks index 0, kCloseUnescaped picks index
    // 1, and any other kind, such as kCloseRawBlock, picks index 2.
    static constexpr std::string_view kBraces[] = {"\"}}\"", "\"}}}\"", "\"}}}}\""};
    const std::size_t index = kind == TokenKind::kClose            ? 0
                              : kind == TokenKind::kCloseUnescaped ? 1
                                                                   : 2;
    return expect(kind, kBraces[index]);
  }

  // The token that stops the loop is left unconsumed, so the caller (parse_template or
  // parse_block_contents) decides whether it is legal there.
  Result<Program> parse_program() {
    Program program;
    while (true) {
      const Token& token = peek();
      Result<Statement> statement;
      switch (token.kind) {
        case TokenKind::kContent:
          statement =
              ContentStatement{.original = token.text, .value = token.text, .offset = token.offset};
          advance();
          break;
        case TokenKind::kComment:
          // A comment keeps only its strip flags, which whitespace control needs; its text is
          // dropped.
          statement = CommentStatement{.strip = {token.strip_open, token.strip_close}};
          advance();
          break;
        case TokenKind::kOpen:
        case TokenKind::kOpenUnescaped:
        case TokenKind::kOpenAmpersand: statement = parse_mustache(); break;
        case TokenKind::kOpenBlock:
        case TokenKind::kOpenInlinePartial: statement = parse_block(); break;
        case TokenKind::kOpenRawBlock: statement = parse_raw_block(); break;
        case TokenKind::kOpenPartial: statement = parse_partial(); break;
        case TokenKind::kOpenInverse:
          // Mustache's inverted sections are not part of the dialect.
          return fail("Unexpected " + source_of(token, true) +
                          ": \"{{^}}\" is only \"else\" inside a block",
                      token.offset);
        case TokenKind::kOpenPartialBlock:
          return fail("Partial blocks are not supported", token.offset);
        case TokenKind::kOpenDecorator: return fail("Decorators are not supported", token.offset);
        case TokenKind::kEnd:
        case TokenKind::kOpenEndBlock:
        case TokenKind::kInverse:
        // These tokens end a body; returning without consuming them lets the enclosing block check
        // for else, else-if or its closing tag.
        case TokenKind::kOpenInverseChain: return program;
        default: return fail("Unexpected " + source_of(token), token.offset);
      }
      // The first failing statement aborts the whole program, and its error propagates unchanged.
      if (!statement) return std::unexpected(std::move(statement.error()));
      if (const auto* block = std::get_if<BlockStatement>(&*statement);
          block != nullptr && block->inline_partial) {
        // The index is recorded before push_back, so it equals the block's position in body; for
        // "x{{#*inline..}}..y{{#*inline..}}.." that gives 1 and 3.
        program.inline_partials.push_back(program.body.size());
      }
      program.body.push_back(std::move(*statement));
    }
  }

  Result<Statement> parse_mustache() {
    // The opener is copied, not referenced, because its kind and strip flag are needed after the
    // call has been parsed.
    const Token open = advance();
    auto call = parse_call(open.offset, nullptr);
    if (!call) return std::unexpected(std::move(call.error()));
    // Only the triple-stash opener expects "}}}". Ampersand and plain mustaches close with "}}",
    // but of these only kOpen is marked as escaped.
    auto close = expect_close(open.kind == TokenKind::kOpenUnescaped ? TokenKind::kCloseUnescaped
                                                                     : TokenKind::kClose);
    if (!close) return std::unexpected(std::move(close.error()));
    return MustacheStatement{.call = std::move(*call),
                             .escaped = open.kind == TokenKind::kOpen,
                             .strip = {open.strip_open, close->strip_close}};
  }

  Result<Statement> parse_block() {
    const Token open = advance();
    // The guard is taken before the call and contents are parsed, so it covers the whole recursive
    // descent into this block's bodies.
    NestingGuard guard(depth_);
    if (guard.too_deep()) return fail("Blocks are nested too deeply", open.offset);
    BlockStatement block;
    block.inline_partial = open.kind == TokenKind::kOpenInlinePartial;
    // Unlike a mustache, a block passes block_params, so "as |x|" is accepted here.
    auto call = parse_call(open.offset, &block.block_params);
    if (!call) return std::unexpected(std::move(call.error()));
    block.call = std::move(*call);
    auto close = expect_close();
    if (!close) return std::unexpected(std::move(close.error()));
    block.open_strip = {open.strip_open, close->strip_close};
    if (block.inline_partial) {
      if (auto status = check_inline_partial(block); !status)
        return std::unexpected(status.error());
    }
    // Contents are parsed only after the opening tag and, for inline partials, the decorator check
    // have succeeded.
    if (auto status = parse_block_contents(block); !status) return std::unexpected(status.error());

    const Token& end = peek();
    if (end.kind != TokenKind::kOpenEndBlock) {
      // Reaching the end of the template reports the unclosed block at its opening tag; any other
      // terminator is reported where it stands.
      if (end.kind == TokenKind::kEnd) {
        return fail("Unclosed block \"" + block.call.name.original + "\"", open.offset);
      }
      return fail("Unexpected " + source_of(end, true), end.offset);
    }
    advance();
    auto end_name = parse_name();
    if (!end_name) return std::unexpected(std::move(end_name.error()));
    auto end_close = expect_close();
    if (!end_close) return std::unexpected(std::move(end_close.error()));
    if (end_name->original != block.call.name.original) {
      return fail(
          "Block \"" + block.call.name.original + "\" is closed by \"/" + end_name->original + "\"",
          end.offset);
    }
    block.close_strip = {end.strip_open, end_close->strip_close};
    // Every block of an else-if chain ends at the same closing tag.
    for (Program* chain = block.inverse.get(); chain != nullptr && chain->chained;) {
      // Links have no closing tag of their own, so each one takes the outer block's close_strip;
      // the loop stops at a plain else body, which is not chained.
      auto& link = std::get<BlockStatement>(chain->body.front());
      link.close_strip = block.close_strip;
      chain = link.inverse.get();
    }
    return block;
  }

  // `{{#*inline "name"}}` is the only decorator there is.
  Result<void> check_inline_partial(BlockStatement& block) {
    const Call& call = block.call;
    if (call.name.original != "inline") {
      return fail("Unknown decorator \"" + call.name.original + "\"", call.offset);
    }
    const auto* name = call.params.size() == 1 && call.hash.empty()
                           ? std::get_if<LiteralExpression>(&call.params.front())
                           : nullptr;
    if (name == nullptr || !name->value.is_string()) {
      return fail("An inline partial needs exactly one argument: its name as a string",
                  call.offset);
    }
    block.inline_partial_name = name->value.get<std::string>();
    return {};
  }

  // The bodies of a block up to its closing tag: the first body, then an optional `{{else}}` body
  // or an `{{else name ...}}` chain, which becomes a block of its own in the inverse.
  Result<void> parse_block_contents(BlockStatement& block) {
    auto program = parse_program();
    if (!program) return std::unexpected(std::move(program.error()));
    block.program = std::make_unique<Program>(std::move(*program));

    const Token& token = peek();
    if (token.kind == TokenKind::kInverse) {
      block.inverse_strip = {token.strip_open, token.strip_close};
      advance();
      auto inverse = parse_program();
      if (!inverse) return std::unexpected(std::move(inverse.error()));
      block.inverse = std::make_unique<Program>(std::move(*inverse));
      const Token& next = peek();
      // A plain else body must be the last body, so a second else or an else-if after it fails at
      // that tag, as in column 18 of "{{#if a}}{{else}}{{else}}{{/if}}".
      if (next.kind == TokenKind::kInverse || next.kind == TokenKind::kOpenInverseChain) {
        return fail("Unexpected " + source_of(next, true) + " after \"else\"", next.offset);
      }
    } else if (token.kind == TokenKind::kOpenInverseChain) {
      const Token open = advance();
      // Each else-if link counts as one nesting level, so a very long chain reaches the depth
      // limit just as nested blocks do.
      NestingGuard guard(depth_);
      if (guard.too_deep()) return fail("Blocks are nested too deeply", open.offset);
      BlockStatement link;
      auto call = parse_call(open.offset, &link.block_params);
      if (!call) return std::unexpected(std::move(call.error()));
      link.call = std::move(*call);
      auto close = expect_close();
      if (!close) return std::unexpected(std::move(close.error()));
      link.open_strip = {open.strip_open, close->strip_close};
      // The else-if tag is the boundary between the two bodies, so its strip flags also serve as
      // the outer block's inverse_strip.
      block.inverse_strip = link.open_strip;
      if (auto status = parse_block_contents(link); !status) return status;
      block.inverse = std::make_unique<Program>();
      // The chained flag marks an inverse whose only statement is the next link; the loop in
      // parse_block relies on it.
      block.inverse->chained = true;
      block.inverse->body.emplace_back(std::move(link));
    }
    return {};
  }

  // No NestingGuard is needed, since a raw block's body is at most one content token and never
  // recurses.
  Result<Statement> parse_raw_block() {
    const Token open = advance();
    auto call = parse_call(open.offset, nullptr);
    if (!call) return std::unexpected(std::move(call.error()));
    if (auto close = expect_close(TokenKind::kCloseRawBlock); !close) {
      return std::unexpected(std::move(close.error()));
    }
    BlockStatement block;
    block.call = std::move(*call);
    block.program = std::make_unique<Program>();
    // An empty raw block yields no content token, and the program stays empty.
    if (peek().kind == TokenKind::kContent) {
      const Token& content = advance();
      block.program->body.emplace_back(ContentStatement{
          .original = content.text, .value = content.text, .offset = content.offset});
    }
    // The tokenizer ends every raw block's text with its closing tag.
    const Token end = advance();
    // The end token's text is compared with the name. So "{{{{raw}}}}x{{{{/other}}}}" fails at the
    // closing tag, column 13.
    if (end.text != block.call.name.original) {
      return fail(
          "Raw block \"" + block.call.name.original + "\" is closed by \"/" + end.text + "\"",
          end.offset);
    }
    return block;
  }

  // The partial name takes one of three forms. A subexpression stays a dynamic expression. A path
  // becomes a string literal of its source text, so "{{> a/b}}" names "a/b". Any other literal
  // keeps its raw token text as a string, so a number name stays text.
  Result<Statement> parse_partial() {
    const Token open = advance();
    PartialStatement partial;
    partial.offset = open.offset;
    const Token& token = peek();
    if (token.kind == TokenKind::kOpenSubexpression) {
      auto name = parse_param();
      if (!name) return std::unexpected(std::move(name.error()));
      partial.name = std::move(*name);
    } else if (token.kind == TokenKind::kId || token.kind == TokenKind::kData) {
      auto path = parse_path();
      if (!path) return std::unexpected(std::move(path.error()));
      partial.name = LiteralExpression{path->original};
    } else if (is_literal(token.kind)) {
      partial.name = LiteralExpression{token.text};
      advance();
    } else {
      return fail("Expected a partial name but found " + source_of(token), token.offset);
    }
    // Hash arguments are allowed, but block parameters are not, because no block_params vector is
    // passed.
    if (auto status = parse_arguments(partial.params, partial.hash, nullptr); !status) {
      return std::unexpected(status.error());
    }
    // The check comes after all arguments are parsed, so "{{> a b c}}" is reported at the
    // partial's opening tag.
    if (partial.params.size() > 1) {
      return fail("A partial takes at most one context argument", open.offset);
    }
    auto close = expect_close();
    if (!close) return std::unexpected(std::move(close.error()));
    partial.strip = {open.strip_open, close->strip_close};
    return partial;
  }

  // `name param... key=value... [as |a b|]`; block parameters only where block_params is given.
  Result<Call> parse_call(std::size_t offset, std::vector<std::string>* block_params) {
    Call call;
    call.offset = offset;
    auto name = parse_name();
    if (!name) return std::unexpected(std::move(name.error()));
    call.name = std::move(*name);
    if (auto status = parse_arguments(call.params, call.hash, block_params); !status) {
      return std::unexpected(status.error());
    }
    return call;
  }

  // What a tag calls or looks up. A literal there is looked up like a path of that one segment.
  Result<PathExpression> parse_name() {
    const Token& token = peek();
    if (token.kind == TokenKind::kId || token.kind == TokenKind::kData) return parse_path();
    if (!is_literal(token.kind)) {
      return fail("Expected a name but found " + source_of(token), token.offset);
    }
    advance();
    return PathExpression{.parts = {token.text}, .original = token.text, .offset = token.offset};
  }

  Result<void> parse_arguments(std::vector<Expression>& params, std::vector<HashPair>& hash,
                               std::vector<std::string>* block_params) {
    while (true) {
      const Token& token = peek();
      // Two-token lookahead tells a hash key (an id followed by '=') from a positional path; both
      // tokens are consumed before the value.
      if (token.kind == TokenKind::kId && peek(1).kind == TokenKind::kEquals) {
        std::string key = token.text;
        advance();
        advance();
        auto value = parse_param();
        if (!value) return std::unexpected(std::move(value.error()));
        hash.push_back(HashPair{.key = std::move(key), .value = std::move(*value)});
      } else if (token.kind == TokenKind::kId || token.kind == TokenKind::kData ||
                 token.kind == TokenKind::kOpenSubexpression || is_literal(token.kind)) {
        // Positional arguments must all come before hash pairs. "{{f k=1 p}}" fails at p, column
        // 9.
        if (!hash.empty()) {
          return fail("Positional argument after hash arguments", token.offset);
        }
        auto param = parse_param();
        if (!param) return std::unexpected(std::move(param.error()));
        params.push_back(std::move(*param));
      } else {
        break;
      }
    }
    if (peek().kind != TokenKind::kOpenBlockParams) return {};
    const Token& open = advance();
    // Mustaches, partials, raw blocks and subexpressions pass nullptr, so "as |x|" on them fails
    // at the "as |" token.
    if (block_params == nullptr) {
      return fail("Block parameters are only allowed on blocks", open.offset);
    }
    while (peek().kind == TokenKind::kId) block_params->push_back(advance().text);
    // At least one name is required, so "as ||" fails at its opening token.
    if (block_params->empty()) return fail("Expected block parameter names", open.offset);
    if (auto close = expect(TokenKind::kCloseBlockParams, "\"|\""); !close) {
      return std::unexpected(std::move(close.error()));
    }
    return {};
  }

  Result<Expression> parse_param() {
    const Token& token = peek();
    if (token.kind == TokenKind::kId || token.kind == TokenKind::kData) {
      auto path = parse_path();
      if (!path) return std::unexpected(std::move(path.error()));
      return Expression(std::move(*path));
    }
    // Unlike names and partial names, literal arguments are converted into typed JSON values, so
    // 1.5 becomes a double and null becomes JSON null.
    if (is_literal(token.kind)) {
      advance();
      return Expression(LiteralExpression{literal_value(token)});
    }
    if (token.kind != TokenKind::kOpenSubexpression) {
      return fail("Expected an argument but found " + source_of(token), token.offset);
    }
    const Token open = advance();
    // Subexpressions share depth_ with blocks, so parentheses inside nested blocks count toward
    // the same limit.
    NestingGuard guard(depth_);
    if (guard.too_deep()) return fail("Subexpressions are nested too deeply", open.offset);
    auto call = parse_call(open.offset, nullptr);
    if (!call) return std::unexpected(std::move(call.error()));
    if (auto close = expect(TokenKind::kCloseSubexpression, "\")\""); !close) {
      return std::unexpected(std::move(close.error()));
    }
    // The subexpression is held behind a unique_ptr to const, giving the recursive expression type
    // a fixed size.
    return Expression(std::make_unique<const SubExpression>(SubExpression{std::move(*call)}));
  }

  // `@`? segment (separator segment)*. `this`, `.` and `..` may only lead the path.
  Result<PathExpression> parse_path() {
    PathExpression path;
    path.offset = peek().offset;
    if (peek().kind == TokenKind::kData) {
      path.data = true;
      advance();
    }
    std::size_t end = path.offset;
    bool leading = true;
    while (true) {
      const Token& token = peek();
      // After a separator any word is a name, so `list.0` and `a.true` are paths.
      const bool name_token = token.kind == TokenKind::kId || (!leading && is_literal(token.kind) &&
                                                               token.kind != TokenKind::kString);
      if (!name_token) {
        return fail("Expected a path segment but found " + source_of(token), token.offset);
      }
      advance();
      end = token.end;
      // A bracketed segment is never special, so "[this]" is an ordinary name part.
      const bool special =
          !token.bracketed && (token.text == "." || token.text == ".." || token.text == "this");
      if (special) {
        // Special segments are allowed only while no named part has been added. "../../a" is
        // accepted with depth 2, but "a/.." and "a.this" fail with the source text so far.
        if (!path.parts.empty()) {
          return fail("Invalid path: " + std::string(text_.substr(path.offset, end - path.offset)),
                      path.offset);
        }
        if (token.text == "..") ++path.depth;
        // Only a special first segment of a non-data path sets scoped. So "../x" is scoped, but
        // "@../index" is not, though its depth is 1.
        if (leading && !path.data) path.scoped = true;
      } else {
        path.parts.push_back(token.text);
      }
      leading = false;
      if (peek().kind != TokenKind::kSeparator) break;
      advance();
    }
    // The original text runs from the path's first character, including any '@', to the end of its
    // last segment.
    path.original = std::string(text_.substr(path.offset, end - path.offset));
    // `@.`, `@this` and `@../` name no data variable.
    if (path.data && path.parts.empty()) return fail("Invalid path: " + path.original, path.offset);
    return path;
  }

  // A view of the template text, used for messages and for cutting path originals by offset.
  std::string_view text_;
  std::vector<Token> tokens_;
  // Index of the next token, which never goes past the last one.
  std::size_t pos_ = 0;
  // The current nesting of blocks, else-if links and subexpressions, shared by every NestingGuard.
  std::size_t depth_ = 0;
};

}  // namespace

std::expected<Program, SyntaxError> parse(std::string_view text) {
  auto tokens = tokenize(text);
  // Tokenizer errors are returned as they are; the parser never sees that text.
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  auto program = Parser(text, std::move(*tokens)).parse_template();
  // Whitespace control runs only on a complete tree, so a failed parse returns its error
  // untouched.
  if (program) apply_whitespace_control(*program);
  return program;
}

}  // namespace handlebars::detail
