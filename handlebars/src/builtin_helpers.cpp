/*
 * Implements the built-in template helpers and registers them by name in a Registry. Each helper
 * gets a HelperCall, checks its argument count through expect_params where it needs a fixed count,
 * and returns a value, rendered text or an Error. Block helpers hand a new context and BlockData
 * (index, key, first and last flags, block parameters) back to the call, which renders the body.
 * The four ordering helpers share compare and differ only in the predicate that turns -1, 0 or 1
 * into a boolean.
 */
#include "handlebars/src/builtin_helpers.h"

#include <array>
#include <string>

#include "handlebars/src/registry.h"
#include "handlebars/src/value.h"

namespace handlebars::detail {
namespace {

std::string quoted_name(const HelperCall& call) {
  return "Helper \"" + std::string(call.name()) + "\"";
}

// Checks for an exact count. For example, eq with one argument gives "Helper "eq" needs exactly 2
// arguments, got 1"; with a count of 1 the plural s is dropped.
std::expected<void, Error> expect_params(const HelperCall& call, std::size_t count) {
  if (call.param_count() == count) return {};
  return std::unexpected(
      helper_error(quoted_name(call) + " needs exactly " + std::to_string(count) + " argument" +
                   (count == 1 ? "" : "s") + ", got " + std::to_string(call.param_count())));
}

// Renders the body once per element of a list or member of an object (in key order), with
// @index, @key, @first, @last and the block parameters `as |value key|`; the inverse when there
// is nothing to iterate.
HelperResult iterate(const HelperCall& call, const nlohmann::json& collection) {
  std::string out;
  // Scalars and null count as empty and so take the inverse. count is fixed before the loop so
  // that last can be computed as index + 1 == count.
  const std::size_t count = collection.is_structured() ? collection.size() : 0;
  std::size_t index = 0;
  // The count > 0 test matters because a nlohmann scalar has a one-element begin/end range and
  // would otherwise be iterated once.
  for (auto it = collection.begin(); count > 0 && it != collection.end(); ++it, ++index) {
    const nlohmann::json key =
        collection.is_object() ? nlohmann::json(it.key()) : nlohmann::json(index);
    const nlohmann::json& element = *it;
    // The block parameters point at this iteration's locals and are valid only during the
    // render_block call below.
    const std::array<const nlohmann::json*, 2> block_params{&element, &key};
    const BlockData data{.index = index,
                         .key = &key,
                         .first = index == 0,
                         .last = index + 1 == count,
                         .block_params = block_params};
    // An error from any element ends the loop at once, and the text already rendered is discarded.
    auto text = call.render_block(element, data);
    if (!text) return std::unexpected(std::move(text.error()));
    out += *text;
  }
  // The inverse is rendered in the enclosing context, not in the collection.
  if (count == 0) return call.render_inverse(call.context());
  return out;
}

HelperResult if_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 1); !status) return std::unexpected(status.error());
  // includeZero counts only when its own value is truthy. With it, 0 passes the test, so {{#if 0
  // includeZero=true}} renders the block.
  const nlohmann::json* include_zero = call.hash_value("includeZero");
  const bool truthy = is_truthy(call.param(0), include_zero != nullptr && is_truthy(*include_zero));
  return truthy ? call.render_block(call.context()) : call.render_inverse(call.context());
}

// Same test as if, with the two branches swapped.
HelperResult unless_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 1); !status) return std::unexpected(status.error());
  const nlohmann::json* include_zero = call.hash_value("includeZero");
  const bool truthy = is_truthy(call.param(0), include_zero != nullptr && is_truthy(*include_zero));
  return truthy ? call.render_inverse(call.context()) : call.render_block(call.context());
}

HelperResult each_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 1); !status) return std::unexpected(status.error());
  return iterate(call, call.param(0));
}

HelperResult with_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 1); !status) return std::unexpected(status.error());
  const nlohmann::json& value = call.param(0);
  // Only "empty" values take the inverse; 0 is a context like any other.
  if (!is_truthy(value, true)) return call.render_inverse(call.context());
  // The value is the only block parameter, so `as |v|` names the same value that becomes the new
  // context.
  const std::array<const nlohmann::json*, 1> block_params{&value};
  BlockData data;
  data.block_params = block_params;
  return call.render_block(value, data);
}

// The member of an object or the element of a list (index as a number or a string of digits).
HelperResult lookup_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 2); !status) return std::unexpected(status.error());
  const nlohmann::json& target = call.param(0);
  const nlohmann::json& key = call.param(1);
  if (target.is_object()) {
    // Non-string keys are turned into text first, so looking up the number 1 in an object finds
    // member "1".
    const auto found = target.find(key.is_string() ? key.get<std::string>() : to_text(key));
    if (found != target.end()) return *found;
  } else if (target.is_array()) {
    // Negative integers and floating-point keys are never indexes; they fall through to the miss
    // below.
    if (key.is_number_unsigned() || (key.is_number_integer() && key.get<std::int64_t>() >= 0)) {
      const auto index = key.get<std::uint64_t>();
      if (index < target.size()) return target[index];
    } else if (key.is_string()) {
      // A string key is turned into an index by array_index; an index past the end misses instead
      // of failing.
      const auto index = array_index(key.get_ref<const std::string&>());
      if (index && *index < target.size()) return target[*index];
    }
  }
  // Outside strict mode a miss gives null instead of an error.
  if (call.registry().strict_mode()) {
    return std::unexpected(make_error(ErrorKind::kMissingVariable,
                                      "Missing field \"" + to_text(key) + "\" in lookup"));
  }
  return nullptr;
}

// Renders its body once in the current context; it takes no arguments and checks none.
HelperResult raw_helper(const HelperCall& call) {
  return call.render_block(call.context());
}

HelperResult log_helper(const HelperCall& call) {
  std::string message;
  for (std::size_t i = 0; i < call.param_count(); ++i) {
    if (i > 0) message += ' ';
    const nlohmann::json& value = call.param(i);
    // Objects and lists are logged as JSON and other values as text, separated by single spaces;
    // returning null adds no value to the output.
    message += value.is_structured() ? value.dump() : to_text(value);
  }
  const nlohmann::json* level = call.hash_value("level");
  call.registry().log(level != nullptr ? to_text(*level) : "info", message);
  return nullptr;
}

// The JSON values are compared exactly, so the number 8080 and the string "8080" are not equal,
// although the ordering helpers treat them as equal.
HelperResult eq_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 2); !status) return std::unexpected(status.error());
  return call.param(0) == call.param(1);
}

HelperResult ne_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 2); !status) return std::unexpected(status.error());
  return call.param(0) != call.param(1);
}

// Orders two values, -1, 0 or 1: numbers and numeric strings by their numeric value (config
// values are strings, so "8080" compares as 8080), other strings byte by byte.
std::expected<int, Error> compare(const HelperCall& call) {
  if (auto status = expect_params(call, 2); !status) return std::unexpected(status.error());
  const nlohmann::json& left = call.param(0);
  const nlohmann::json& right = call.param(1);
  const auto left_number = numeric_value(left);
  const auto right_number = numeric_value(right);
  // Numbers take precedence over text: "10" against "9" gives 1 numerically, though byte order
  // would put "10" first.
  if (left_number && right_number) {
    return *left_number < *right_number ? -1 : (*left_number > *right_number ? 1 : 0);
  }
  // Bytewise comparison applies only when at least one side is not numeric; for example "a"
  // against "b" gives -1.
  if (left.is_string() && right.is_string()) {
    const int order =
        left.get_ref<const std::string&>().compare(right.get_ref<const std::string&>());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  // Mixed kinds, such as a number and a non-numeric string or a null, give an error rather than
  // false.
  return std::unexpected(helper_error(quoted_name(call) + " compares two numbers or two strings"));
}

// Wraps compare, so each ordering helper shares the argument check and the ordering rules; the
// predicate is copied into the returned lambda.
template <typename Predicate>
HelperFunction comparison(Predicate predicate) {
  return [predicate](const HelperCall& call) -> HelperResult {
    const auto order = compare(call);
    if (!order) return std::unexpected(order.error());
    return predicate(*order);
  };
}

// `and` and `or` take any number of arguments; without any they give true and false.
HelperResult and_helper(const HelperCall& call) {
  // Stops at the first falsy argument and returns a boolean, not the deciding argument; or_helper
  // below does the same with the first truthy one.
  for (std::size_t i = 0; i < call.param_count(); ++i) {
    if (!is_truthy(call.param(i))) return false;
  }
  return true;
}

HelperResult or_helper(const HelperCall& call) {
  for (std::size_t i = 0; i < call.param_count(); ++i) {
    if (is_truthy(call.param(i))) return true;
  }
  return false;
}

HelperResult not_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 1); !status) return std::unexpected(status.error());
  return !is_truthy(call.param(0));
}

// The number of elements of a list, members of an object or characters of a string.
HelperResult len_helper(const HelperCall& call) {
  if (auto status = expect_params(call, 1); !status) return std::unexpected(status.error());
  const nlohmann::json& value = call.param(0);
  // Null has length 0, so an absent field can be measured; numbers and booleans are errors.
  if (value.is_null()) return 0;
  if (value.is_array() || value.is_object()) return value.size();
  if (value.is_string()) {
    std::size_t characters = 0;
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, a two-byte
    // letter such as "ä" counts as one character.
    for (const char c : value.get_ref<const std::string&>()) {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    return characters;
  }
  return std::unexpected(helper_error(quoted_name(call) + " needs a list, an object or a string"));
}

}  // namespace

void register_builtin_helpers(Registry& registry) {
  // A missing value is false to the conditionals; each and with accept it only with an {{else}}
  // to render instead, so that a typo in strict mode does not silently render nothing.
  registry.register_helper("if", if_helper, MissingArgument::kNull);
  registry.register_helper("unless", unless_helper, MissingArgument::kNull);
  registry.register_helper("each", each_helper, MissingArgument::kNullWithInverse);
  registry.register_helper("with", with_helper, MissingArgument::kNullWithInverse);
  registry.register_helper("lookup", lookup_helper);
  registry.register_helper("raw", raw_helper);
  registry.register_helper("log", log_helper);
  registry.register_helper("eq", eq_helper);
  registry.register_helper("ne", ne_helper);
  // Each ordering helper is compare plus a predicate on -1, 0 or 1; for example, gte is order >=
  // 0, so equal values pass.
  registry.register_helper("gt", comparison([](int order) { return order > 0; }));
  registry.register_helper("gte", comparison([](int order) { return order >= 0; }));
  registry.register_helper("lt", comparison([](int order) { return order < 0; }));
  registry.register_helper("lte", comparison([](int order) { return order <= 0; }));
  registry.register_helper("and", and_helper);
  registry.register_helper("or", or_helper);
  registry.register_helper("not", not_helper);
  registry.register_helper("len", len_helper);
}

}  // namespace handlebars::detail
