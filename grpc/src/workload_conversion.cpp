/*
 * Builds the AddedWorkload and DeletedWorkload messages sent to agents. The workload objects are
 * taken by value so their strings can be moved into the message. Both functions fill the
 * three-part instance name through set_instance_name. Dependency conditions are mapped through
 * common::to_proto for added workloads and by enum number for deleted ones.
 */
#include "grpc/src/workload_conversion.h"

namespace krondo::grpc_conversion {

namespace {
// Takes an rvalue because the three strings are moved out, leaving the source name unspecified.
void set_instance_name(common::WorkloadInstanceName&& name,
                       krondix_base::WorkloadInstanceName& message) {
  message.set_workload_name(std::move(name.workload_name));
  message.set_agent_name(std::move(name.agent_name));
  message.set_id(std::move(name.id));
}
}  // namespace

grpc_api::AddedWorkload to_added_workload(common::WorkloadSpec workload) {
  grpc_api::AddedWorkload message;
  set_instance_name(std::move(workload.instance_name), *message.mutable_instance_name());
  message.set_runtime(std::move(workload.runtime));
  auto& dependencies = *message.mutable_dependencies();
  for (const auto& [name, condition] : workload.dependencies) {
    dependencies[name] = common::to_proto(condition);
  }
  message.set_restart_policy(common::to_proto(workload.restart_policy));
  for (common::Tag& tag : workload.tags) {
    krondix_base::Tag* out = message.add_tags();
    out->set_key(std::move(tag.key));
    out->set_value(std::move(tag.value));
  }
  message.set_runtime_config(std::move(workload.runtime_config));
  // Assigning only when a value comes back keeps has_control_interface_access() false, so the
  // field is not written.
  if (auto access = workload.control_interface_access.to_proto()) {
    *message.mutable_control_interface_access() = std::move(*access);
  }
  for (const common::File& file : workload.files) *message.add_files() = file.to_proto();
  return message;
}

grpc_api::DeletedWorkload to_deleted_workload(common::DeletedWorkload workload) {
  grpc_api::DeletedWorkload message;
  set_instance_name(std::move(workload.instance_name), *message.mutable_instance_name());
  auto& dependencies = *message.mutable_dependencies();
  for (const auto& [name, condition] : workload.dependencies) {
    // The number is cast across unchanged, so the common and protocol enumerations must keep the
    // same numbering.
    dependencies[name] = static_cast<grpc_api::DeleteCondition>(static_cast<int>(condition));
  }
  return message;
}

}  // namespace krondo::grpc_conversion
