/*
 * Checks the tokenizer by turning each template into a one-line description of its tokens and
 * comparing that with an expected string, so a whole token stream is checked with a single
 * equality. describe runs tokenize and, on success, joins the kind names from kind_name, adding
 * the text in parentheses, brackets for a bracketed identifier and `~` for the strip flags. On
 * failure it gives the error message and byte offset instead. The two tests are tables of template
 * text and expected description, one for valid templates and one for malformed tags.
 */
#include "handlebars/src/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace handlebars::detail {
namespace {

// Short names as they appear in the expected strings; punctuation kinds are named by their own
// characters, such as `(` and `as|`, so an expectation reads like the template it came from.
std::string_view kind_name(TokenKind kind) {
  switch (kind) {
    case TokenKind::kContent: return "Content";
    case TokenKind::kComment: return "Comment";
    case TokenKind::kOpen: return "Open";
    case TokenKind::kOpenUnescaped: return "OpenUnescaped";
    case TokenKind::kOpenAmpersand: return "OpenAmpersand";
    case TokenKind::kOpenBlock: return "OpenBlock";
    case TokenKind::kOpenInlinePartial: return "OpenInlinePartial";
    case TokenKind::kOpenPartialBlock: return "OpenPartialBlock";
    case TokenKind::kOpenDecorator: return "OpenDecorator";
    case TokenKind::kOpenEndBlock: return "OpenEndBlock";
    case TokenKind::kOpenInverse: return "OpenInverse";
    case TokenKind::kInverse: return "Inverse";
    case TokenKind::kOpenInverseChain: return "OpenInverseChain";
    case TokenKind::kOpenPartial: return "OpenPartial";
    case TokenKind::kOpenRawBlock: return "OpenRawBlock";
    case TokenKind::kEndRawBlock: return "EndRawBlock";
    case TokenKind::kClose: return "Close";
    case TokenKind::kCloseUnescaped: return "CloseUnescaped";
    case TokenKind::kCloseRawBlock: return "CloseRawBlock";
    case TokenKind::kId: return "Id";
    case TokenKind::kSeparator: return "Sep";
    case TokenKind::kData: return "Data";
    case TokenKind::kString: return "String";
    case TokenKind::kNumber: return "Number";
    case TokenKind::kBoolean: return "Boolean";
    case TokenKind::kNull: return "Null";
    case TokenKind::kUndefined: return "Undefined";
    case TokenKind::kOpenSubexpression: return "(";
    case TokenKind::kCloseSubexpression: return ")";
    case TokenKind::kEquals: return "=";
    case TokenKind::kOpenBlockParams: return "as|";
    case TokenKind::kCloseBlockParams: return "|";
    case TokenKind::kEnd: return "End";
  }
  // Reached only for a value outside the enumerators, since every case returns.
  return "?";
}

// The tokens in a compact form: kind, text in parentheses, `~` marks for stripping.
std::string describe(std::string_view text) {
  const auto tokens = tokenize(text);
  // An error becomes one string, such as `error: Unclosed tag: expected "}}" @2`, so error cases
  // are compared the same way as token lists.
  if (!tokens) {
    return "error: " + tokens.error().message + " @" + std::to_string(tokens.error().offset);
  }
  std::string out;
  for (const Token& token : *tokens) {
    // One space between tokens and none before the first.
    if (!out.empty()) out += ' ';
    // strip_open goes before the kind and strip_close after it, so `{{~ a ~}}` gives `~Open ...
    // Close~`, and a whole tag with both flags gives `~Comment(x)~`.
    if (token.strip_open) out += '~';
    out += kind_name(token.kind);
    // Tokens without text, such as Open, Close and End, print only their kind; a bracketed
    // identifier gets its brackets back, so `[b c]` cannot be confused with a plain id.
    if (!token.text.empty()) {
      out += "(" + (token.bracketed ? "[" + token.text + "]" : token.text) + ")";
    }
    if (token.strip_close) out += '~';
  }
  return out;
}

// Every description ends with End. The escape cases show that a backslash before `{{` starts a
// separate Content token beginning with the braces, and that a doubled backslash leaves one
// backslash in the content and keeps the tag that follows.
TEST(TokenizerTest, SplitsTemplatesIntoTokens) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"text", "Content(text) End"},
      {"a {{b}} c", "Content(a ) Open Id(b) Close Content( c) End"},
      {"{{{b}}}{{&c}}", "OpenUnescaped Id(b) CloseUnescaped OpenAmpersand Id(c) Close End"},
      {"{{~ a.b/c ~}}", "~Open Id(a) Sep Id(b) Sep Id(c) Close~ End"},
      {"{{../a}}{{./b}}{{.}}{{this.c}}",
       "Open Id(..) Sep Id(a) Close Open Id(.) Sep Id(b) Close Open Id(.) Close Open Id(this) Sep "
       "Id(c) Close End"},
      {"{{@root.x}}", "Open Data Id(root) Sep Id(x) Close End"},
      {"{{a.[b c]}}", "Open Id(a) Sep Id([b c]) Close End"},
      {"{{f \"s\\\"q\" 'x' 1 -2.5 true null undefined k=v}}",
       "Open Id(f) String(s\"q) String(x) Number(1) Number(-2.5) Boolean(true) Null(null) "
       "Undefined(undefined) Id(k) = Id(v) Close End"},
      {"{{true.x}}", "Open Id(true) Sep Id(x) Close End"},
      {"{{f (g a)}}", "Open Id(f) ( Id(g) Id(a) ) Close End"},
      {"{{#each l as |x y|}}", "OpenBlock Id(each) Id(l) as| Id(x) Id(y) | Close End"},
      {"{{#*inline \"p\"}}{{/inline}}",
       "OpenInlinePartial Id(inline) String(p) Close OpenEndBlock Id(inline) Close End"},
      {"{{else}}{{^}}{{~ else ~}}", "Inverse Inverse ~Inverse~ End"},
      {"{{else if a}}{{^a}}{{elsewhere}}",
       "OpenInverseChain Id(if) Id(a) Close OpenInverse Id(a) Close Open Id(elsewhere) Close End"},
      {"{{> p ctx}}", "OpenPartial Id(p) Id(ctx) Close End"},
      {"{{! a }}{{!-- b }} --}}{{~!x~}}", "Comment( a ) Comment( b }} ) ~Comment(x)~ End"},
      {"{{{{raw}}}} {{x}} {{{{/raw}}}}",
       "OpenRawBlock Id(raw) CloseRawBlock Content( {{x}} ) EndRawBlock(raw) End"},
      {"{{{{raw}}}}{{{{a}}}}{{{{/a}}}}{{{{/raw}}}}",
       "OpenRawBlock Id(raw) CloseRawBlock Content({{{{a}}}}{{{{/a}}}}) EndRawBlock(raw) End"},
      {"a\\{{b}} c{{d}}", "Content(a) Content({{b}} c) Open Id(d) Close End"},
      {"a\\\\{{b}}", "Content(a\\) Open Id(b) Close End"},
      {"\\{{a}}\\{{b}}", "Content({{a}}) Content({{b}}) End"},
  };
  // EXPECT_EQ carries on after a mismatch, and the streamed text names the template that failed.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(describe(text), expected) << text;
  }
}

// The number after `@` is where the error is reported: the start of the tag for an unclosed
// comment or raw block (0, or 1 after the leading `x`), but the character itself for a stray
// character or an unclosed string, e.g. `;` at 3 in `{{a;}}` and the quote at 4 in `{{f "abc}}`.
TEST(TokenizerTest, RejectsMalformedTags) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ab{{c", "error: Unclosed tag: expected \"}}\" @2"},
      {"{{{c}}", "error: Expected \"}}}\" @4"},
      {"{{c}", "error: Expected \"}}\" @3"},
      {"{{! c", "error: Unclosed comment @0"},
      {"{{!-- c }}", "error: Unclosed comment @0"},
      {"{{f \"abc}}", "error: Unclosed string @4"},
      {"{{a.[b}}", "error: Unclosed \"[\" @4"},
      {"{{a;}}", "error: Unexpected character \";\" in a tag @3"},
      {"{{a$b!}}", "error: Unexpected character \"!\" in a tag @5"},
      {"x{{{{raw}}}} never closed", "error: Unclosed raw block @1"},
      {"{{{{/raw}}}}", "error: Unexpected end of a raw block @0"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(describe(text), expected) << text;
  }
}

}  // namespace
}  // namespace handlebars::detail
