#include "yaml/src/parse.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <sstream>
#include <unordered_map>

#include "yaml/src/scalar.h"

namespace krondo::yaml {

namespace {

// Aliases copy their anchor's tree; this caps the nodes that copying may add, so that a small
// document of nested aliases cannot expand into gigabytes.
constexpr std::size_t kMaxAliasExpansionNodes = 1'000'000;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Thrown from inside the event handler to stop yaml-cpp's parser; caught in parse().
struct Stop {
  Error error;
};

Mark mark_of(const YAML::Mark& mark) {
  if (mark.is_null()) return {};
  return {static_cast<std::uint32_t>(mark.line + 1), static_cast<std::uint32_t>(mark.column + 1)};
}

// The size of a tree: its nodes, and its nesting depth counted in collections, as the parser
// counts it (a scalar has depth 0, a sequence of scalars depth 1).
struct TreeSize {
  std::size_t nodes = 1;
  std::size_t depth = 0;
};

TreeSize size_of(const Value& value) {
  if (const Tagged* tagged = value.as_tagged()) {
    TreeSize size = size_of(tagged->value());
    ++size.nodes;
    return size;
  }
  TreeSize size;
  if (!value.is_sequence() && !value.is_mapping()) return size;
  size.depth = 1;
  auto add_child = [&size](const Value& child) {
    const TreeSize child_size = size_of(child);
    size.nodes += child_size.nodes;
    size.depth = std::max(size.depth, child_size.depth + 1);
  };
  if (const Sequence* sequence = value.as_sequence()) {
    for (const Value& element : *sequence) add_child(element);
  } else {
    for (const MappingEntry& entry : *value.as_mapping()) {
      add_child(entry.key());
      add_child(entry.value());
    }
  }
  return size;
}

std::string key_text(const Value& key) {
  if (const std::string* text = key.as_string()) return *text;
  if (const Integer* integer = key.as_integer()) return integer->to_string();
  if (const bool* boolean = key.as_bool()) return *boolean ? "true" : "false";
  if (const double* number = key.as_float()) return float_to_text(*number);
  if (key.is_null()) return "null";
  return "(complex key)";
}

// The value of a scalar with the given tag: "?" marks a plain scalar, "!" a quoted one.
Value scalar_value(const std::string& tag, const std::string& text) {
  if (tag == "?") return resolve_plain_scalar(text);
  if (tag == "!" || tag.empty()) return Value(text);
  if (tag.starts_with(kCoreTagPrefix)) {
    std::string_view kind = std::string_view(tag).substr(kCoreTagPrefix.size());
    if (kind == "str") return Value(text);
    Value resolved = resolve_plain_scalar(text);
    bool fits =
        (kind == "null" && resolved.is_null()) ||
        (kind == "bool" && resolved.as_bool() != nullptr) ||
        (kind == "int" && resolved.as_integer() != nullptr) ||
        (kind == "float" && (resolved.as_float() != nullptr || resolved.as_integer() != nullptr));
    if (fits) {
      if (kind == "float" && resolved.as_integer() != nullptr) {
        return Value(std::strtod(text.c_str(), nullptr));
      }
      return resolved;
    }
  }
  return Value(Tagged(tag, Value(text)));
}

bool is_plain_collection_tag(const std::string& tag) {
  return tag.empty() || tag == "?" || tag == "!" || tag == "tag:yaml.org,2002:seq" ||
         tag == "tag:yaml.org,2002:map";
}

class TreeBuilder final : public YAML::EventHandler {
 public:
  // The finished document; null for an empty document.
  Value take_root() { return root_ ? std::move(*root_) : Value(); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    add(Value().set_mark(mark_of(mark)), anchor, "");
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto found = anchors_.find(anchor);
    if (found == anchors_.end()) {
      throw Stop{{"alias refers to a node that is not complete yet", mark_of(mark)}};
    }
    alias_nodes_ += found->second.size.nodes;
    if (alias_nodes_ > kMaxAliasExpansionNodes) {
      throw Stop{{"repetition limit exceeded", mark_of(mark)}};
    }
    // The copy nests as deep as its anchor did, below the collections open here: aliases must
    // not build the deep trees that the parser refuses.
    if (stack_.size() + found->second.size.depth > kMaxNestingDepth) {
      throw Stop{{"recursion limit exceeded", mark_of(mark)}};
    }
    Value copy = found->second.value;
    add(std::move(copy.set_mark(mark_of(mark))), YAML::NullAnchor, "");
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& text) override {
    add(scalar_value(tag, text).set_mark(mark_of(mark)), anchor, "");
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(Value(Sequence()), mark, tag, anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(Value(Mapping()), mark, tag, anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    Value container;
    std::string tag;
    YAML::anchor_t anchor;
    std::optional<Value> pending_key;
  };
  struct Anchored {
    Value value;
    TreeSize size;
  };

  void open(Value container, const YAML::Mark& mark, const std::string& tag,
            YAML::anchor_t anchor) {
    if (stack_.size() >= kMaxNestingDepth) {
      throw Stop{{"recursion limit exceeded", mark_of(mark)}};
    }
    container.set_mark(mark_of(mark));
    stack_.push_back({std::move(container), is_plain_collection_tag(tag) ? "" : tag, anchor, {}});
  }

  void close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    add(std::move(frame.container), frame.anchor, frame.tag);
  }

  void add(Value value, YAML::anchor_t anchor, const std::string& tag) {
    if (!tag.empty()) {
      Mark mark = value.mark();
      value = Value(Tagged(tag, std::move(value))).set_mark(mark);
    }
    if (anchor != YAML::NullAnchor) anchors_[anchor] = {value, size_of(value)};
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (Sequence* sequence = top.container.as_sequence()) {
      sequence->push_back(std::move(value));
      return;
    }
    if (!top.pending_key) {
      top.pending_key = std::move(value);
      return;
    }
    Value key = std::move(*top.pending_key);
    top.pending_key.reset();
    Mark key_mark = key.mark();
    std::string duplicate = key_text(key);
    if (!top.container.as_mapping()->try_insert(std::move(key), std::move(value)).inserted) {
      throw Stop{{"duplicate field `" + duplicate + "`", key_mark}};
    }
  }

  std::vector<Frame> stack_;
  std::optional<Value> root_;
  std::unordered_map<YAML::anchor_t, Anchored> anchors_;
  std::size_t alias_nodes_ = 0;
};

// YAML's printable characters: tab, line feed, carriage return, the visible ASCII, NEL and the
// rest of Unicode except surrogates and U+FFFE, U+FFFF. Anything else must be written as an
// escape in a quoted scalar; yaml-cpp does not refuse it but reads it wrongly (a NUL byte
// garbles what follows it).
bool is_printable(std::uint32_t code) {
  return code == 0x09 || code == 0x0A || code == 0x0D || (code >= 0x20 && code <= 0x7E) ||
         code == 0x85 || (code >= 0xA0 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
         (code >= 0x10000 && code <= 0x10FFFF);
}

// The first character that is not valid UTF-8 or not printable, if any.
std::optional<Error> first_unreadable_character(std::string_view text) {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    const Error invalid{"invalid UTF-8 in the YAML text", {line, column}};
    if (length == 0 || at + length > text.size()) return invalid;
    std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return invalid;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return invalid;
    }
    if (!is_printable(code)) {
      return Error{"control character in the YAML text (write it as an escape in double quotes)",
                   {line, column}};
    }
    if (byte == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  if (auto unreadable = first_unreadable_character(text)) return std::unexpected(*unreadable);
  try {
    std::istringstream input{std::string(text)};
    YAML::Parser parser(input);
    TreeBuilder builder;
    parser.HandleNextDocument(builder);
    Value root = builder.take_root();
    TreeBuilder rest;
    if (parser.HandleNextDocument(rest)) {
      return std::unexpected(
          Error{"deserializing from YAML containing more than one document is not supported", {}});
    }
    return root;
  } catch (const Stop& stop) {
    return std::unexpected(stop.error);
  } catch (const YAML::Exception& exception) {
    return std::unexpected(Error{exception.msg, mark_of(exception.mark)});
  } catch (const std::exception& exception) {
    return std::unexpected(Error{exception.what(), {}});
  } catch (...) {
    return std::unexpected(Error{"unknown failure while reading YAML", {}});
  }
}

}  // namespace krondo::yaml
