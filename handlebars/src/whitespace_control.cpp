#include "handlebars/src/whitespace_control.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace handlebars::detail {
namespace {

using Body = std::vector<Statement>;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whether the text ends with a line break followed only by white space; at the very start of the
// template (`at_start`) white space alone is enough.
bool ends_line(std::string_view text, bool at_start) {
  std::size_t i = text.size();
  while (i > 0 && is_space(text[i - 1])) {
    if (text[i - 1] == '\n') return true;
    --i;
  }
  return at_start && i == 0;
}

// Whether the text starts with white space up to a line break; at the very end of the template
// (`at_end`) white space alone is enough.
bool starts_line(std::string_view text, bool at_end) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) {
    if (text[i] == '\n') return true;
    ++i;
  }
  return at_end && i == text.size();
}

// Whether the statement before index `i` ends its line. Outside the root program a tag at the
// start of a body is not at a line start: the enclosing block tag decides.
bool is_prev_whitespace(const Body& body, std::size_t i, bool is_root) {
  if (i == 0) return is_root;
  const auto* prev = std::get_if<ContentStatement>(&body[i - 1]);
  if (prev == nullptr) return false;
  return ends_line(prev->original, is_root && i == 1);
}

// Whether the statement at index `next` (the one after a tag) starts with the end of the line.
bool is_next_whitespace(const Body& body, std::size_t next, bool is_root) {
  if (next >= body.size()) return is_root;
  const auto* content = std::get_if<ContentStatement>(&body[next]);
  if (content == nullptr) return false;
  return starts_line(content->original, is_root && next + 1 == body.size());
}

// Removes white space from the start of the content at `index`: all of it (`multiple`, for `~`) or
// the rest of one line including its break (standalone).
void omit_right(Body& body, std::size_t index, bool multiple = false) {
  if (index >= body.size()) return;
  auto* content = std::get_if<ContentStatement>(&body[index]);
  if (content == nullptr || (!multiple && content->right_stripped)) return;
  std::string& value = content->value;
  std::size_t end = 0;
  if (multiple) {
    while (end < value.size() && is_space(value[end])) ++end;
  } else {
    while (end < value.size() && (value[end] == ' ' || value[end] == '\t')) ++end;
    if (end < value.size() && value[end] == '\r' && end + 1 < value.size() &&
        value[end + 1] == '\n') {
      ++end;
    }
    if (end < value.size() && value[end] == '\n') ++end;
  }
  value.erase(0, end);
  content->right_stripped = end > 0;
}

// Removes white space from the end of the content at `index`: all of it (`multiple`) or the
// spaces and tabs after the last line break (standalone). Returns whether anything was removed.
bool omit_left(Body& body, std::size_t index, bool multiple = false) {
  if (index >= body.size()) return false;
  auto* content = std::get_if<ContentStatement>(&body[index]);
  if (content == nullptr || (!multiple && content->left_stripped)) return false;
  std::string& value = content->value;
  std::size_t start = value.size();
  while (start > 0 && (multiple ? is_space(value[start - 1])
                                : value[start - 1] == ' ' || value[start - 1] == '\t')) {
    --start;
  }
  const bool removed = start < value.size();
  value.erase(start);
  content->left_stripped = removed;
  return removed;
}

void omit_right_of_start(Program& program, bool multiple = false) {
  omit_right(program.body, 0, multiple);
}
void omit_left_of_end(Program& program, bool multiple = false) {
  if (!program.body.empty()) omit_left(program.body, program.body.size() - 1, multiple);
}

// What a statement asks of its neighbours in the enclosing body.
struct StripRequest {
  bool open = false;               // `~` before it: strip the white space before it
  bool close = false;              // `~` after it: strip the white space after it
  bool open_standalone = false;    // a block whose opening tag ends its line
  bool close_standalone = false;   // a block whose closing tag starts its line
  bool inline_standalone = false;  // a comment or partial: standalone when alone on its line
};

void process_program(Program& program, bool is_root);

// The last body of a block: its inverse, or for an else-if chain the last body of the chain.
Program& last_body(BlockStatement& block) {
  Program* last = block.inverse ? block.inverse.get() : block.program.get();
  while (last->chained) {
    auto& link = std::get<BlockStatement>(last->body.front());
    last = link.inverse ? link.inverse.get() : link.program.get();
  }
  return *last;
}

StripRequest process_block(BlockStatement& block) {
  process_program(*block.program, false);
  if (block.inverse) process_program(*block.inverse, false);

  Program& program = *block.program;
  Program* first_inverse = block.inverse.get();
  if (first_inverse != nullptr && first_inverse->chained) {
    first_inverse = std::get<BlockStatement>(first_inverse->body.front()).program.get();
  }
  Program& last = last_body(block);

  const StripRequest request{
      .open = block.open_strip.open,
      .close = block.close_strip.close,
      .open_standalone = is_next_whitespace(program.body, 0, false),
      .close_standalone = is_prev_whitespace(last.body, last.body.size(), false),
  };

  if (block.open_strip.close) omit_right_of_start(program, true);
  if (first_inverse != nullptr) {
    if (block.inverse_strip.open) omit_left_of_end(program, true);
    if (block.inverse_strip.close) omit_right_of_start(*first_inverse, true);
    if (block.close_strip.open) omit_left_of_end(last, true);
    // A standalone `{{else}}` takes its line with it.
    if (is_prev_whitespace(program.body, program.body.size(), false) &&
        is_next_whitespace(first_inverse->body, 0, false)) {
      omit_left_of_end(program);
      omit_right_of_start(*first_inverse);
    }
  } else if (block.close_strip.open) {
    omit_left_of_end(program, true);
  }
  return request;
}

std::optional<StripRequest> request_of(Statement& statement) {
  if (auto* block = std::get_if<BlockStatement>(&statement)) return process_block(*block);
  if (auto* mustache = std::get_if<MustacheStatement>(&statement)) {
    return StripRequest{.open = mustache->strip.open, .close = mustache->strip.close};
  }
  if (auto* partial = std::get_if<PartialStatement>(&statement)) {
    return StripRequest{
        .open = partial->strip.open, .close = partial->strip.close, .inline_standalone = true};
  }
  if (auto* comment = std::get_if<CommentStatement>(&statement)) {
    return StripRequest{
        .open = comment->strip.open, .close = comment->strip.close, .inline_standalone = true};
  }
  return std::nullopt;
}

// The spaces and tabs that end the text: the indentation of a standalone tag on its line.
std::string trailing_indent(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  return std::string(text.substr(start));
}

void process_program(Program& program, bool is_root) {
  Body& body = program.body;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const std::optional<StripRequest> request = request_of(body[i]);
    if (!request) continue;
    const bool prev_whitespace = is_prev_whitespace(body, i, is_root);
    const bool next_whitespace = is_next_whitespace(body, i + 1, is_root);

    if (request->close) omit_right(body, i + 1, true);
    if (request->open && i > 0) omit_left(body, i - 1, true);

    if (request->inline_standalone && prev_whitespace && next_whitespace) {
      omit_right(body, i + 1);
      if (i > 0 && omit_left(body, i - 1)) {
        if (auto* partial = std::get_if<PartialStatement>(&body[i])) {
          partial->indent = trailing_indent(std::get<ContentStatement>(body[i - 1]).original);
        }
      }
    }
    if (request->open_standalone && prev_whitespace) {
      omit_right_of_start(*std::get<BlockStatement>(body[i]).program);
      if (i > 0) omit_left(body, i - 1);
    }
    if (request->close_standalone && next_whitespace) {
      omit_right(body, i + 1);
      omit_left_of_end(last_body(std::get<BlockStatement>(body[i])));
    }
  }
}

}  // namespace

void apply_whitespace_control(Program& root) {
  process_program(root, true);
}

}  // namespace handlebars::detail
