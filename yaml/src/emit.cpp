/*
 * Turns a Value tree into YAML text with yaml-cpp's emitter. to_text sets up an emitter that
 * writes nulls in lower case and hands the tree to write. write recurses through each kind,
 * choosing the quoting for strings and the tag form for tagged values. An emitter error or a
 * thrown exception becomes an Error result.
 */
#include "yaml/src/emit.h"

#include <yaml-cpp/emitter.h>
#include <yaml-cpp/emittermanip.h>
#include <yaml-cpp/exceptions.h>

#include <stdexcept>
#include <string_view>

#include "yaml/src/scalar.h"

namespace krondo::yaml {

namespace {

// The prefix of the YAML core tags, which are written in the short !! form.
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// "tag:yaml.org,2002:str" becomes !!str, and "!foo" becomes the local tag !foo. "!" alone, "!!x"
// or any other text is written verbatim.
void write_tag(YAML::Emitter& out, const std::string& tag) {
  if (tag.starts_with(kCoreTagPrefix)) {
    out << YAML::SecondaryTag(tag.substr(kCoreTagPrefix.size()));
  } else if (tag.starts_with("!") && !tag.starts_with("!!") && tag.size() > 1) {
    out << YAML::LocalTag(tag.substr(1));
  } else {
    out << YAML::VerbatimTag(tag);
  }
}

// How a string must be written to read back unchanged. yaml-cpp writes control characters
// plain, where a plain scalar does not keep them (a carriage return reads as a line break); in
// double quotes it escapes them, except DEL, which it escapes only when told to escape
// everything beyond ASCII. The non-characters U+FFFE and U+FFFF it cannot write at all: it
// replaces them.
enum class StringStyle { Auto, DoubleQuoted, Escaped };

// DEL always raises the style to Escaped. Other control bytes raise only Auto to DoubleQuoted,
// never lowering Escaped: "a\x7Fb" is Escaped, and "a\rb" is DoubleQuoted.
StringStyle string_style(std::string_view text) {
  StringStyle style =
      needs_quotes_to_stay_string(text) ? StringStyle::DoubleQuoted : StringStyle::Auto;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == 0x7F) style = StringStyle::Escaped;
    if (byte < 0x20 && style == StringStyle::Auto) style = StringStyle::DoubleQuoted;
    if (text.substr(at, 3) == "\xEF\xBF\xBE" || text.substr(at, 3) == "\xEF\xBF\xBF") {
      // Thrown to to_text, which turns it into an Error.
      throw std::invalid_argument("a string holds the non-character U+FFFE or U+FFFF");
    }
  }
  return style;
}

void write(YAML::Emitter& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: out << YAML::Null; break;
    case Value::Kind::Bool: out << *value.as_bool(); break;
    case Value::Kind::Integer: out << value.as_integer()->to_string(); break;
    case Value::Kind::Float: out << float_to_text(*value.as_float()); break;
    case Value::Kind::String: {
      const std::string& text = *value.as_string();
      switch (string_style(text)) {
        case StringStyle::Escaped: out << YAML::EscapeNonAscii << YAML::DoubleQuoted; break;
        case StringStyle::DoubleQuoted: out << YAML::DoubleQuoted; break;
        case StringStyle::Auto: break;
      }
      out << text;
      break;
    }
    case Value::Kind::Sequence: {
      const Sequence& sequence = *value.as_sequence();
      // An empty sequence or mapping is switched to flow style, so it is written as [] or {}.
      if (sequence.empty()) out << YAML::Flow;
      out << YAML::BeginSeq;
      for (const Value& element : sequence) write(out, element);
      out << YAML::EndSeq;
      break;
    }
    case Value::Kind::Mapping: {
      const Mapping& mapping = *value.as_mapping();
      if (mapping.empty()) out << YAML::Flow;
      out << YAML::BeginMap;
      for (const MappingEntry& entry : mapping) {
        out << YAML::Key;
        write(out, entry.key());
        out << YAML::Value;
        write(out, entry.value());
      }
      out << YAML::EndMap;
      break;
    }
    case Value::Kind::Tagged: {
      const Tagged& tagged = *value.as_tagged();
      // The tag goes out before the value it marks.
      write_tag(out, tagged.tag());
      write(out, tagged.value());
      break;
    }
  }
}

}  // namespace

Result<std::string> to_text(const Value& value) {
  try {
    YAML::Emitter out;
    out.SetNullFormat(YAML::LowerNull);
    write(out, value);
    if (!out.good()) return std::unexpected(Error{"cannot write YAML: " + out.GetLastError(), {}});
    std::string text(out.c_str(), out.size());
    // A trailing newline is added to the emitter's text before it is returned.
    text += '\n';
    return text;
  } catch (const std::exception& exception) {
    return std::unexpected(Error{std::string("cannot write YAML: ") + exception.what(), {}});
  }
}

}  // namespace krondo::yaml
