#pragma once

// The small enumerations of a workload: dependency conditions and the restart policy.

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>

#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::common {

// What a dependency must reach before the dependent workload is started.
enum class AddCondition { AddCondRunning, AddCondSucceeded, AddCondFailed };

// What a dependent workload must reach before a workload may be deleted.
enum class DeleteCondition { DelCondRunning, DelCondNotPendingNorRunning };

enum class RestartPolicy { Never, OnFailure, Always };

// YAML names (`ADD_COND_RUNNING`, `NEVER`, ...); unknown names fail with the reader's
// unknown-variant message.
yaml::Value to_yaml(AddCondition condition);
yaml::Value to_yaml(RestartPolicy policy);
yaml::Result<AddCondition> add_condition_from_yaml(const yaml::Value& value);
yaml::Result<RestartPolicy> restart_policy_from_yaml(const yaml::Value& value);

krondix_base::AddCondition to_proto(AddCondition condition);
krondix_base::RestartPolicy to_proto(RestartPolicy policy);

// "Received an unknown value '{value}' as AddCondition." for numbers other than 0, 1, 2.
std::expected<AddCondition, std::string> add_condition_from_proto(int number);
// "Received an unknown value '{value}' as restart policy." for numbers other than 0, 1, 2.
std::expected<RestartPolicy, std::string> restart_policy_from_proto(int number);

std::string_view to_string(AddCondition condition);
std::string_view to_string(DeleteCondition condition);
std::string_view to_string(RestartPolicy policy);

}  // namespace krondo::common

// Debug renderings for log lines: the names above.
template <>
struct fmt::formatter<krondo::common::AddCondition> : fmt::formatter<std::string_view> {
  auto format(krondo::common::AddCondition condition, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(krondo::common::to_string(condition), context);
  }
};

template <>
struct fmt::formatter<krondo::common::DeleteCondition> : fmt::formatter<std::string_view> {
  auto format(krondo::common::DeleteCondition condition, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(krondo::common::to_string(condition), context);
  }
};

template <>
struct fmt::formatter<krondo::common::RestartPolicy> : fmt::formatter<std::string_view> {
  auto format(krondo::common::RestartPolicy policy, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(krondo::common::to_string(policy), context);
  }
};
