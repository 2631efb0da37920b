/*
 * Converts a workload's access rules to and from YAML and protobuf, and renders them for logs.
 * AccessRightsRule has StateRule as its only alternative, so every helper reads it with
 * std::get<StateRule>. In YAML, each rule is tagged by a `type` key that is read and checked
 * before the other fields. In protobuf, each rule wraps a state_rule message, and its operation is
 * translated through explicit wire numbers. The helpers in the anonymous namespace handle a single
 * rule list, and the public methods apply them to the allow list first and then the deny list.
 */
#include "common/src/objects/control_interface_access.h"

#include <fmt/ranges.h>

#include <array>

#include "yaml/src/read.h"

namespace krondo::common {

namespace {

// One table serves YAML writing, YAML reading and to_string, so all three use the same spellings.
constexpr std::array<yaml::EnumName<ReadWriteEnum>, 4> kOperationNames{{
    {"Nothing", ReadWriteEnum::Nothing},
    {"Read", ReadWriteEnum::Read},
    {"Write", ReadWriteEnum::Write},
    {"ReadWrite", ReadWriteEnum::ReadWrite},
}};

// This lets the `type` tag go through read_enum, which accepts only "StateRule" here.
enum class RuleKind { StateRule };
constexpr std::array<yaml::EnumName<RuleKind>, 1> kRuleKindNames{
    {{"StateRule", RuleKind::StateRule}}};

yaml::Value rule_to_yaml(const AccessRightsRule& rule) {
  const StateRule& state_rule = std::get<StateRule>(rule);
  // Each mask string becomes one sequence element, in its original order.
  yaml::Sequence masks(state_rule.filter_mask.begin(), state_rule.filter_mask.end());
  return yaml::MappingBuilder(3)
      .add("type", yaml::Value("StateRule"))
      .add("operation", yaml::Value(yaml::enum_name(state_rule.operation, kOperationNames)))
      .add("filterMask", yaml::Value(std::move(masks)))
      .build();
}

yaml::Result<AccessRightsRule> rule_from_yaml(const yaml::Value& value) {
  StateRule rule;
  RuleKind kind = RuleKind::StateRule;
  yaml::RecordReader record(value, "internally tagged enum AccessRightsRule");
  record.required("type", kind, [](const yaml::Value& v) {
    return yaml::read_enum(v, "AccessRightsRule", kRuleKindNames);
  });
  // The tag is checked on its own first, so a missing or unknown type returns before operation or
  // filterMask are read.
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  // Both remaining fields are required, and either one being absent fails the rule.
  record
      .required(
          "operation", rule.operation,
          [](const yaml::Value& v) { return yaml::read_enum(v, "ReadWriteEnum", kOperationNames); })
      .required("filterMask", rule.filter_mask,
                [](const yaml::Value& v) { return yaml::read_sequence(v, yaml::read_string); });
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  return rule;
}

yaml::Value rules_to_yaml(const std::vector<AccessRightsRule>& rules) {
  yaml::Sequence sequence;
  sequence.reserve(rules.size());
  for (const AccessRightsRule& rule : rules) sequence.push_back(rule_to_yaml(rule));
  return yaml::Value(std::move(sequence));
}

yaml::Result<std::vector<AccessRightsRule>> rules_from_yaml(const yaml::Value& value) {
  return yaml::read_sequence(value, rule_from_yaml);
}

krondix_base::ReadWriteEnum operation_to_proto(ReadWriteEnum operation) {
  switch (operation) {
    case ReadWriteEnum::Nothing: return krondix_base::RW_NOTHING;
    case ReadWriteEnum::Read: return krondix_base::RW_READ;
    case ReadWriteEnum::Write: return krondix_base::RW_WRITE;
    case ReadWriteEnum::ReadWrite: return krondix_base::RW_READ_WRITE;
  }
  // This is reached only when the switch is not exhaustive for the value given, and it falls back
  // to RW_NOTHING.
  return krondix_base::RW_NOTHING;
}

// This takes a raw int because a proto enum field can carry numbers outside the declared set.
// ReadWrite is wire number 5, so 3 or 4 fail, for example with "Received an unknown value '3' as
// ReadWriteEnum."
std::expected<ReadWriteEnum, std::string> operation_from_proto(int number) {
  switch (number) {
    case 0: return ReadWriteEnum::Nothing;
    case 1: return ReadWriteEnum::Read;
    case 2: return ReadWriteEnum::Write;
    case 5: return ReadWriteEnum::ReadWrite;
    default:
      return std::unexpected("Received an unknown value '" + std::to_string(number) +
                             "' as ReadWriteEnum.");
  }
}

void rules_to_proto(const std::vector<AccessRightsRule>& rules,
                    google::protobuf::RepeatedPtrField<krondix_base::AccessRightsRule>& out) {
  out.Reserve(static_cast<int>(rules.size()));
  for (const AccessRightsRule& rule : rules) {
    const StateRule& state_rule = std::get<StateRule>(rule);
    // Add() appends a new rule, and mutable_state_rule sets its oneof to a state rule.
    krondix_base::StateRule* message = out.Add()->mutable_state_rule();
    message->set_operation(operation_to_proto(state_rule.operation));
    message->mutable_filter_masks()->Add(state_rule.filter_mask.begin(),
                                         state_rule.filter_mask.end());
  }
}

std::expected<std::vector<AccessRightsRule>, std::string> rules_from_proto(
    const google::protobuf::RepeatedPtrField<krondix_base::AccessRightsRule>& messages) {
  std::vector<AccessRightsRule> rules;
  rules.reserve(static_cast<std::size_t>(messages.size()));
  for (const krondix_base::AccessRightsRule& message : messages) {
    // One rule with its oneof unset fails the whole list, not just that entry.
    if (!message.has_state_rule()) return std::unexpected("Access right rule empty");
    auto operation = operation_from_proto(message.state_rule().operation());
    if (!operation) return std::unexpected(operation.error());
    const auto& masks = message.state_rule().filter_masks();
    rules.emplace_back(StateRule{*operation, {masks.begin(), masks.end()}});
  }
  return rules;
}

}  // namespace

// Both keys are always written, even when a list is empty.
yaml::Value ControlInterfaceAccess::to_yaml() const {
  return yaml::MappingBuilder(2)
      .add("allowRules", rules_to_yaml(allow_rules))
      .add("denyRules", rules_to_yaml(deny_rules))
      .build();
}

yaml::Result<ControlInterfaceAccess> ControlInterfaceAccess::from_yaml(const yaml::Value& value) {
  ControlInterfaceAccess access;
  yaml::RecordReader record(value, "struct ControlInterfaceAccess");
  // An absent key leaves its list as the default empty vector.
  record.optional("allowRules", access.allow_rules, rules_from_yaml)
      .optional("denyRules", access.deny_rules, rules_from_yaml);
  if (auto done = record.finish(); !done) return std::unexpected(done.error());
  return access;
}

std::optional<krondix_base::ControlInterfaceAccess> ControlInterfaceAccess::to_proto() const {
  // When both lists are empty, nullopt is returned so the caller can leave the field out of the
  // message.
  if (empty()) return std::nullopt;
  krondix_base::ControlInterfaceAccess message;
  rules_to_proto(allow_rules, *message.mutable_allow_rules());
  rules_to_proto(deny_rules, *message.mutable_deny_rules());
  return message;
}

std::expected<ControlInterfaceAccess, std::string> ControlInterfaceAccess::from_proto(
    const krondix_base::ControlInterfaceAccess& message) {
  // The allow list is decoded first, so its error is the one reported when both lists are bad.
  auto allow = rules_from_proto(message.allow_rules());
  if (!allow) return std::unexpected(allow.error());
  auto deny = rules_from_proto(message.deny_rules());
  if (!deny) return std::unexpected(deny.error());
  return ControlInterfaceAccess{std::move(*allow), std::move(*deny)};
}

}  // namespace krondo::common

namespace krondo::common {

std::string_view to_string(ReadWriteEnum operation) {
  return yaml::enum_name(operation, kOperationNames);
}

}  // namespace krondo::common

namespace {

// This writes "[...]" with ", " between rules, so an empty list renders as "[]", as in the test's
// `deny_rules: []`.
auto format_rules(fmt::format_context::iterator out,
                  const std::vector<krondo::common::AccessRightsRule>& rules) {
  out = fmt::format_to(out, "[");
  const char* separator = "";
  for (const krondo::common::AccessRightsRule& rule : rules) {
    const auto& state_rule = std::get<krondo::common::StateRule>(rule);
    // Doubled braces are literal braces in fmt, which gives "StateRule { operation: Read,
    // filter_mask: [...] }".
    out = fmt::format_to(out, "{}StateRule {{ operation: {}, filter_mask: {} }}", separator,
                         krondo::common::to_string(state_rule.operation), state_rule.filter_mask);
    separator = ", ";
  }
  return fmt::format_to(out, "]");
}

}  // namespace

auto fmt::formatter<krondo::common::ControlInterfaceAccess>::format(
    const krondo::common::ControlInterfaceAccess& access, fmt::format_context& context) const
    -> fmt::format_context::iterator {
  auto out = fmt::format_to(context.out(), "ControlInterfaceAccess {{ allow_rules: ");
  out = format_rules(out, access.allow_rules);
  out = fmt::format_to(out, ", deny_rules: ");
  out = format_rules(out, access.deny_rules);
  return fmt::format_to(out, " }}");
}
