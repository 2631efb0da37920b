/*
 * Splits template text into a flat token vector in one left-to-right pass. run alternates between
 * lex_text for plain text and lex_tag for anything starting with "{{", and on success ends with a
 * kEnd token at the text's end. lex_tag picks the tag kind from the characters after the braces,
 * then lex_tag_body emits the tag's inner tokens up to and including the matching closing braces.
 * Comments, else/^ tags and raw-block content are lexed whole by their own routines. Every token
 * records start and end offsets into the text for later position reporting, and the first failure
 * returns a SyntaxError holding a message and an offset.
 */
#include "handlebars/src/tokenizer.h"

#include <cstring>
#include <utility>

namespace handlebars::detail {
namespace {

using Status = std::expected<void, SyntaxError>;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Identifiers may hold any character except white space, control characters and the
// punctuation that has a meaning inside a tag.
bool is_id_char(char c) {
  // Bytes of 0x80 and above are accepted, so each byte of a multibyte UTF-8 character (such as é)
  // can appear in an identifier.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return true;
  if (byte <= 0x20 || byte == 0x7F) return false;
  return std::strchr("!\"#%&'()*+,./;<=>@[\\]^`{|}~", c) == nullptr;
}

// Holds a view of the text, so the text must outlive the tokenizer. run moves tokens_ out, so each
// instance lexes once.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  std::expected<std::vector<Token>, SyntaxError> run() {
    while (pos_ < text_.size()) {
      if (starts_with("{{", pos_)) {
        if (auto status = lex_tag(); !status) return std::unexpected(std::move(status.error()));
      } else {
        lex_text();
      }
    }
    // The kEnd token sits at the text's end offset, so every stream, even one for empty text, ends
    // with it.
    push(TokenKind::kEnd, {}, text_.size(), text_.size());
    return std::move(tokens_);
  }

 private:
  // How many closing braces end the tag being lexed.
  enum class Closer : std::size_t { kTwo = 2, kThree = 3, kFour = 4 };

  bool starts_with(std::string_view prefix, std::size_t at) const {
    // The bound check matters because substr throws when `at` is past the end. At exactly the end
    // it yields an empty view.
    return at <= text_.size() && text_.substr(at).starts_with(prefix);
  }
  // Returns '\0' past the end, so lookahead like at(p + 1) never reads out of range and never
  // matches a tag character.
  char at(std::size_t index) const { return index < text_.size() ? text_[index] : '\0'; }
  std::size_t skip_space(std::size_t index) const {
    while (index < text_.size() && is_space(text_[index])) ++index;
    return index;
  }
  // The length of `}}` or `~}}` at the index, 0 if neither is there.
  std::size_t close_length_at(std::size_t index) const {
    if (starts_with("}}", index)) return 2;
    if (starts_with("~}}", index)) return 3;
    return 0;
  }

  Token& push(TokenKind kind, std::string text, std::size_t offset, std::size_t end) {
    tokens_.push_back(Token{.kind = kind, .text = std::move(text), .offset = offset, .end = end});
    return tokens_.back();
  }
  void push_content(std::size_t from, std::size_t to) {
    if (to > from) push(TokenKind::kContent, std::string(text_.substr(from, to - from)), from, to);
  }
  static std::unexpected<SyntaxError> fail(std::string message, std::size_t offset) {
    return std::unexpected(SyntaxError{.message = std::move(message), .offset = offset});
  }

  // Text up to the next tag. A backslash before `{{` makes the braces literal text up to the
  // next tag; two backslashes stand for one literal backslash before a real tag.
  void lex_text() {
    const std::size_t open = text_.find("{{", pos_);
    if (open == std::string_view::npos) {
      push_content(pos_, text_.size());
      pos_ = text_.size();
      return;
    }
    // The `open > pos_` and `open - 1 > pos_` checks keep the backslash tests inside this text
    // run, so a backslash already consumed earlier is not looked at again.
    if (open > pos_ && text_[open - 1] == '\\') {
      if (open - 1 > pos_ && text_[open - 2] == '\\') {
        push_content(pos_, open - 1);
        pos_ = open;
        return;
      }
      push_content(pos_, open - 1);
      const std::size_t next = text_.find("{{", open + 2);
      std::size_t stop = next == std::string_view::npos ? text_.size() : next;
      // Up to two backslashes right before the next "{{" are left out of the literal run. The
      // following lex_text call then sees them and applies the same escape rules to that tag.
      // `stop > open + 2` keeps the escaped braces themselves in the run.
      for (int backslashes = 0; next != std::string_view::npos && backslashes < 2 &&
                                stop > open + 2 && text_[stop - 1] == '\\';
           ++backslashes) {
        --stop;
      }
      push_content(open, stop);
      pos_ = stop;
      return;
    }
    push_content(pos_, open);
    pos_ = open;
  }

  Status lex_tag() {
    const std::size_t start = pos_;
    if (starts_with("{{{{", start)) {
      // "{{{{/" with no open raw block is an error here; end tags are only recognised inside
      // lex_raw_content.
      if (at(start + 4) == '/') return fail("Unexpected end of a raw block", start);
      push(TokenKind::kOpenRawBlock, {}, start, start + 4);
      pos_ = start + 4;
      if (auto status = lex_tag_body(Closer::kFour, start); !status) return status;
      return lex_raw_content(start);
    }
    std::size_t p = start + 2;
    // A `~` right after the braces asks to strip white space before the tag; it is only recorded
    // on the token here.
    const bool strip = at(p) == '~';
    if (strip) ++p;
    if (at(p) == '!') return lex_comment(start, p, strip);

    TokenKind kind = TokenKind::kOpen;
    Closer closer = Closer::kTwo;
    switch (at(p)) {
      case '{':
        kind = TokenKind::kOpenUnescaped;
        closer = Closer::kThree;
        ++p;
        break;
      case '&':
        kind = TokenKind::kOpenAmpersand;
        ++p;
        break;
      case '#':
        // Two-character openers: "#>" opens a partial block and "#*" an inline-partial definition;
        // otherwise '#' opens an ordinary block.
        if (at(p + 1) == '>') {
          kind = TokenKind::kOpenPartialBlock;
          p += 2;
        } else if (at(p + 1) == '*') {
          kind = TokenKind::kOpenInlinePartial;
          p += 2;
        } else {
          kind = TokenKind::kOpenBlock;
          ++p;
        }
        break;
      case '*':
        kind = TokenKind::kOpenDecorator;
        ++p;
        break;
      case '/':
        kind = TokenKind::kOpenEndBlock;
        ++p;
        break;
      case '>':
        kind = TokenKind::kOpenPartial;
        ++p;
        break;
      case '^': {
        const std::size_t after = skip_space(p + 1);
        // `^` followed only by space and closing braces is a complete {{^}} inverse tag. With a
        // name after it, the tag becomes kOpenInverse.
        if (close_length_at(after) != 0) return lex_inverse(start, after, strip);
        kind = TokenKind::kOpenInverse;
        ++p;
        break;
      }
      default: {
        const std::size_t word = skip_space(p);
        // "else" followed by closing braces is a whole inverse tag, and "else " followed by more
        // text starts an else-if chain. Anything else, such as "elsex", stays kOpen with p
        // unchanged, so the word is lexed as an ordinary identifier.
        if (starts_with("else", word)) {
          const std::size_t after = skip_space(word + 4);
          if (close_length_at(after) != 0) return lex_inverse(start, after, strip);
          if (is_space(at(word + 4))) {
            kind = TokenKind::kOpenInverseChain;
            p = word + 4;
          }
        }
        break;
      }
    }
    // push returns a reference to the new token, which stays valid only until the next push, so
    // the strip flag is set at once.
    push(kind, {}, start, p).strip_open = strip;
    pos_ = p;
    return lex_tag_body(closer, start);
  }

  // A whole `{{else}}` or `{{^}}` tag; `close` is where its closing braces (or `~`) start.
  Status lex_inverse(std::size_t start, std::size_t close, bool strip) {
    const std::size_t length = close_length_at(close);
    Token& token = push(TokenKind::kInverse, {}, start, close + length);
    token.strip_open = strip;
    // A closing length of 3 means "~}}", which asks to strip white space after the tag.
    token.strip_close = length == 3;
    pos_ = close + length;
    return {};
  }

  // `{{! text }}` ends at the first `}}`; `{{!-- text --}}` may contain `}}` and ends at `--}}`.
  Status lex_comment(std::size_t start, std::size_t bang, bool strip) {
    std::size_t body_start = bang + 1;
    std::size_t body_end = 0;
    std::size_t end = 0;
    bool strip_close = false;
    if (starts_with("!--", bang)) {
      body_start = bang + 3;
      // A long comment ends at the first "--" directly followed by "}}" or "~}}". For example,
      // "{{!-- a }} b --}}" has the body " a }} b ".
      for (std::size_t q = text_.find("--", body_start); q != std::string_view::npos;
           q = text_.find("--", q + 1)) {
        if (const std::size_t length = close_length_at(q + 2); length != 0) {
          body_end = q;
          end = q + 2 + length;
          strip_close = length == 3;
          break;
        }
      }
    } else {
      const std::size_t q = text_.find("}}", body_start);
      if (q != std::string_view::npos) {
        strip_close = q > body_start && text_[q - 1] == '~';
        body_end = strip_close ? q - 1 : q;
        end = q + 2;
      }
    }
    // end is 0 only when no closer was found, because a found closer always lies past the opening
    // braces.
    if (end == 0) return fail("Unclosed comment", start);
    Token& token = push(TokenKind::kComment,
                        std::string(text_.substr(body_start, body_end - body_start)), start, end);
    token.strip_open = strip;
    token.strip_close = strip_close;
    pos_ = end;
    return {};
  }

  // The tokens inside a tag, up to and including its closing braces.
  Status lex_tag_body(Closer closer, std::size_t open_offset) {
    const auto needed = static_cast<std::size_t>(closer);
    const std::string braces(needed, '}');
    while (true) {
      pos_ = skip_space(pos_);
      if (pos_ >= text_.size()) {
        return fail("Unclosed tag: expected \"" + braces + "\"", open_offset);
      }
      const std::size_t start = pos_;
      const char c = text_[pos_];
      // A closer with the wrong brace count fails. For example, "{{{a}}" expects "}}}" but finds
      // "}}". Extra braces after a complete closer, as in "{{a}}}", are left for lex_text as plain
      // text.
      if (c == '}' || (c == '~' && at(pos_ + 1) == '}')) {
        const bool strip = c == '~';
        const std::size_t braces_at = strip ? pos_ + 1 : pos_;
        if (!starts_with(braces, braces_at)) return fail("Expected \"" + braces + "\"", start);
        static constexpr TokenKind kCloseKinds[] = {TokenKind::kClose, TokenKind::kCloseUnescaped,
                                                    TokenKind::kCloseRawBlock};
        push(kCloseKinds[needed - 2], {}, start, braces_at + needed).strip_close = strip;
        pos_ = braces_at + needed;
        return {};
      }
      if (auto status = lex_tag_token(); !status) return status;
    }
  }

  Status lex_tag_token() {
    const std::size_t start = pos_;
    const char c = text_[pos_];
    // Punctuation carries no text; `.` as an identifier does.
    auto single = [&](TokenKind kind) {
      // Only identifier tokens keep their character as text; this applies to a lone "." meaning
      // the current context.
      push(kind, kind == TokenKind::kId ? std::string(1, c) : std::string(), start, start + 1);
      ++pos_;
      return Status{};
    };
    switch (c) {
      case '(': return single(TokenKind::kOpenSubexpression);
      case ')': return single(TokenKind::kCloseSubexpression);
      case '=': return single(TokenKind::kEquals);
      case '|': return single(TokenKind::kCloseBlockParams);
      case '@': return single(TokenKind::kData);
      case '/': return single(TokenKind::kSeparator);
      case '"':
      case '\'': return lex_string(c);
      case '[': return lex_segment_literal();
      case '.':
        // ".." is the parent-context identifier. A single "." is the context identifier when an
        // identifier may end after it (as in "./a" or "."); otherwise it is a path separator, as
        // in "a.b".
        if (at(pos_ + 1) == '.') {
          push(TokenKind::kId, "..", start, start + 2);
          pos_ += 2;
          return {};
        }
        if (ends_identifier(pos_ + 1)) return single(TokenKind::kId);
        return single(TokenKind::kSeparator);
      default: break;
    }
    // "as" opens block parameters only when white space and then `|` follow, as in "as |item i|".
    // Otherwise "as" is lexed as an ordinary identifier.
    if (starts_with("as", pos_) && is_space(at(pos_ + 2))) {
      const std::size_t bar = skip_space(pos_ + 2);
      if (at(bar) == '|') {
        push(TokenKind::kOpenBlockParams, {}, start, bar + 1);
        pos_ = bar + 1;
        return {};
      }
    }
    // Numbers are tried before identifiers. "-1" and "42" become kNumber, but "1a" fails
    // ends_literal and is lexed as an identifier, because digits are identifier characters.
    if (lex_number()) return {};
    if (!is_id_char(c)) {
      return fail(std::string("Unexpected character \"") + c + "\" in a tag", start);
    }
    std::size_t end = pos_;
    while (end < text_.size() && is_id_char(text_[end])) ++end;
    const std::string_view word = text_.substr(pos_, end - pos_);
    TokenKind kind = TokenKind::kId;
    // true, false, null and undefined become literals only when a literal ending follows. "true.x"
    // stays an identifier path.
    if (ends_literal(end)) {
      if (word == "true" || word == "false") kind = TokenKind::kBoolean;
      if (word == "null") kind = TokenKind::kNull;
      if (word == "undefined") kind = TokenKind::kUndefined;
    }
    // An identifier must be followed by something that can end it. "a(b" fails at the "(".
    if (kind == TokenKind::kId && !ends_identifier(end)) {
      return fail(std::string("Unexpected character \"") + text_[end] + "\" in a tag", end);
    }
    push(kind, std::string(word), start, end);
    pos_ = end;
    return {};
  }

  // What may follow an identifier: the end of the tag, white space, `=`, a separator, `)`, `|`.
  bool ends_identifier(std::size_t index) const {
    const char c = at(index);
    // Past the end, at() returns '\0', and strchr finds the terminator, so the explicit index
    // check only makes that case clear.
    return index >= text_.size() || is_space(c) || std::strchr("=~}/.)|", c) != nullptr;
  }
  // What may follow a number or keyword literal.
  bool ends_literal(std::size_t index) const {
    const char c = at(index);
    return index >= text_.size() || is_space(c) || std::strchr("~})", c) != nullptr;
  }

  // `-?[0-9]+(\.[0-9]+)?` followed by the end of a literal.
  bool lex_number() {
    std::size_t end = pos_;
    if (at(end) == '-') ++end;
    if (!is_digit(at(end))) return false;
    while (is_digit(at(end))) ++end;
    if (at(end) == '.' && is_digit(at(end + 1))) {
      ++end;
      while (is_digit(at(end))) ++end;
    }
    // A digit run followed by something other than a literal ending is not a number. The position
    // is left unchanged so the caller can lex it as an identifier.
    if (!ends_literal(end)) return false;
    push(TokenKind::kNumber, std::string(text_.substr(pos_, end - pos_)), pos_, end);
    pos_ = end;
    return true;
  }

  // A string in double or single quotes; a backslash escapes the quote character only.
  Status lex_string(char quote) {
    const std::size_t start = pos_;
    std::string value;
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
      // Only the matching quote can be escaped. A backslash before any other character, including
      // another backslash, is kept as is, so "\n" stays two characters.
      if (text_[i] == '\\' && at(i + 1) == quote) {
        value += quote;
        ++i;
      } else if (text_[i] == quote) {
        push(TokenKind::kString, std::move(value), start, i + 1);
        pos_ = i + 1;
        return {};
      } else {
        value += text_[i];
      }
    }
    // An unterminated string is reported at its opening quote.
    return fail("Unclosed string", start);
  }

  // `[any text]`: a path segment taken literally; `\]` and `\\` escape.
  Status lex_segment_literal() {
    const std::size_t start = pos_;
    std::string value;
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
      if (text_[i] == '\\' && (at(i + 1) == ']' || at(i + 1) == '\\')) {
        value += text_[++i];
      } else if (text_[i] == ']') {
        // The bracketed flag marks the text as a single literal segment. For example, "[a\]b]"
        // yields the segment "a]b".
        push(TokenKind::kId, std::move(value), start, i + 1).bracketed = true;
        pos_ = i + 1;
        return {};
      } else {
        value += text_[i];
      }
    }
    return fail("Unclosed \"[\"", start);
  }

  // The text of a raw block runs unparsed up to the `{{{{/name}}}}` that matches its opening;
  // raw blocks inside it nest.
  Status lex_raw_content(std::size_t open_offset) {
    const std::size_t content_start = pos_;
    int nesting = 0;
    std::size_t search = pos_;
    while (true) {
      const std::size_t tag = text_.find("{{{{", search);
      if (tag == std::string_view::npos) return fail("Unclosed raw block", open_offset);
      // Every "{{{{" not followed by "/" opens a nested raw block, and each one must be closed
      // before the outer block can end.
      if (at(tag + 4) != '/') {
        ++nesting;
        search = tag + 4;
        continue;
      }
      std::size_t name_end = tag + 5;
      while (name_end < text_.size() && is_id_char(text_[name_end])) ++name_end;
      const std::size_t braces = skip_space(name_end);
      // A "{{{{/" not followed by an identifier, optional white space and "}}}}" is not an end
      // tag, and the search continues after its braces.
      if (!starts_with("}}}}", braces)) {
        search = tag + 4;
        continue;
      }
      if (nesting > 0) {
        --nesting;
        search = braces + 4;
        continue;
      }
      // The closer is recognised by its shape; its name becomes the kEndRawBlock token's text, and
      // everything between the opening tag and it is one content token.
      push_content(content_start, tag);
      push(TokenKind::kEndRawBlock, std::string(text_.substr(tag + 5, name_end - tag - 5)), tag,
           braces + 4);
      pos_ = braces + 4;
      return {};
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Token> tokens_;
};

}  // namespace

std::expected<std::vector<Token>, SyntaxError> tokenize(std::string_view text) {
  // Each call lexes with a fresh Tokenizer, so no state carries over between templates.
  return Tokenizer(text).run();
}

}  // namespace handlebars::detail
