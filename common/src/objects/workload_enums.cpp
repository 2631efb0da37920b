/*
 * Maps the workload enumerations to their YAML names, their protobuf numbers and log text. The
 * name tables drive both YAML directions and to_string, so an entry added to a table serves all
 * three, while the protobuf conversions pass the integer value through.
 */
#include "common/src/objects/workload_enums.h"

#include <array>

#include "yaml/src/read.h"

namespace krondo::common {

namespace {

// Each entry pairs a YAML name with its value; to_string returns these same upper-case names, so
// log lines read `ADD_COND_RUNNING` and not the enumerator spelling.
constexpr std::array<yaml::EnumName<AddCondition>, 3> kAddConditionNames{{
    {"ADD_COND_RUNNING", AddCondition::AddCondRunning},
    {"ADD_COND_SUCCEEDED", AddCondition::AddCondSucceeded},
    {"ADD_COND_FAILED", AddCondition::AddCondFailed},
}};

constexpr std::array<yaml::EnumName<RestartPolicy>, 3> kRestartPolicyNames{{
    {"NEVER", RestartPolicy::Never},
    {"ON_FAILURE", RestartPolicy::OnFailure},
    {"ALWAYS", RestartPolicy::Always},
}};

}  // namespace

yaml::Value to_yaml(AddCondition condition) {
  return yaml::Value(yaml::enum_name(condition, kAddConditionNames));
}

yaml::Value to_yaml(RestartPolicy policy) {
  return yaml::Value(yaml::enum_name(policy, kRestartPolicyNames));
}

yaml::Result<AddCondition> add_condition_from_yaml(const yaml::Value& value) {
  return yaml::read_enum(value, "AddCondition", kAddConditionNames);
}

yaml::Result<RestartPolicy> restart_policy_from_yaml(const yaml::Value& value) {
  return yaml::read_enum(value, "RestartPolicy", kRestartPolicyNames);
}

krondix_base::AddCondition to_proto(AddCondition condition) {
  // The number passes through unchanged, so the declaration order of the enumerators has to line
  // up with the protobuf numbers 0, 1 and 2.
  return static_cast<krondix_base::AddCondition>(static_cast<int>(condition));
}

krondix_base::RestartPolicy to_proto(RestartPolicy policy) {
  return static_cast<krondix_base::RestartPolicy>(static_cast<int>(policy));
}

std::expected<AddCondition, std::string> add_condition_from_proto(int number) {
  // Only 0 to 2 are accepted, e.g. 1 gives AddCondSucceeded, while -1 or 3 produce the error text
  // with that number inserted.
  if (number >= 0 && number <= 2) return static_cast<AddCondition>(number);
  return std::unexpected("Received an unknown value '" + std::to_string(number) +
                         "' as AddCondition.");
}

std::expected<RestartPolicy, std::string> restart_policy_from_proto(int number) {
  if (number >= 0 && number <= 2) return static_cast<RestartPolicy>(number);
  return std::unexpected("Received an unknown value '" + std::to_string(number) +
                         "' as restart policy.");
}

std::string_view to_string(AddCondition condition) {
  return yaml::enum_name(condition, kAddConditionNames);
}

std::string_view to_string(DeleteCondition condition) {
  // With no name table, any value other than DelCondRunning renders as
  // DelCondNotPendingNorRunning.
  return condition == DeleteCondition::DelCondRunning ? "DelCondRunning"
                                                      : "DelCondNotPendingNorRunning";
}

std::string_view to_string(RestartPolicy policy) {
  return yaml::enum_name(policy, kRestartPolicyNames);
}

}  // namespace krondo::common
