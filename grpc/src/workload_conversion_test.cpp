/*
 * Tests to_added_workload and to_deleted_workload by reading the converted fields back from the
 * generated messages. The minimal-workload test also compares whole serialized bytes with a
 * hand-filled message, so any field written when it should be left out makes it fail.
 */
#include "grpc/src/workload_conversion.h"

#include <gtest/gtest.h>

namespace krondo::grpc_conversion {
namespace {

// The aggregate order is agent name, workload name, id, as the assertions below read it back.
common::WorkloadSpec minimal() {
  common::WorkloadSpec spec;
  spec.instance_name = {"agent_A", "nginx", "abc"};
  spec.runtime = "podman";
  spec.runtime_config = "image: nginx";
  return spec;
}

TEST(AddedWorkloadTest, MinimalWorkloadHasOnlyNameRuntimeAndConfig) {
  grpc_api::AddedWorkload message = to_added_workload(minimal());
  EXPECT_EQ(message.instance_name().workload_name(), "nginx");
  EXPECT_EQ(message.instance_name().agent_name(), "agent_A");
  EXPECT_EQ(message.instance_name().id(), "abc");
  EXPECT_FALSE(message.has_control_interface_access());
  grpc_api::AddedWorkload expected;
  *expected.mutable_instance_name() = message.instance_name();
  expected.set_runtime("podman");
  expected.set_runtime_config("image: nginx");
  // Comparing bytes catches a field written by default, such as restart policy or an empty access
  // rule, which field-by-field checks would miss.
  EXPECT_EQ(message.SerializeAsString(), expected.SerializeAsString());
}

// Sets at least one entry of each kind of field, so a dropped loop or a skipped access rule shows
// up as a failed check.
TEST(AddedWorkloadTest, CarriesEveryField) {
  common::WorkloadSpec spec = minimal();
  spec.dependencies = {{"db", common::AddCondition::AddCondFailed}};
  spec.restart_policy = common::RestartPolicy::OnFailure;
  spec.tags = {{"k", "v"}, {"k2", "v2"}};
  spec.files = {{"/x", common::Base64Data{"QQ=="}}};
  spec.control_interface_access.deny_rules = {
      common::StateRule{common::ReadWriteEnum::Write, {"a"}}};
  grpc_api::AddedWorkload message = to_added_workload(spec);
  EXPECT_EQ(message.dependencies().at("db"), krondix_base::ADD_COND_FAILED);
  EXPECT_EQ(message.restart_policy(), krondix_base::ON_FAILURE);
  ASSERT_EQ(message.tags_size(), 2);
  EXPECT_EQ(message.tags(1).key(), "k2");
  EXPECT_EQ(message.files(0).binary_data(), "QQ==");
  EXPECT_EQ(message.control_interface_access().deny_rules(0).state_rule().operation(),
            krondix_base::RW_WRITE);
}

// The braces build a DeletedWorkload: the instance name as agent, workload and id, then the
// dependency map.
TEST(DeletedWorkloadTest, ConvertsConditionsToNumbers) {
  grpc_api::DeletedWorkload message =
      to_deleted_workload({{"A", "w", "1"},
                           {{"x", common::DeleteCondition::DelCondRunning},
                            {"y", common::DeleteCondition::DelCondNotPendingNorRunning}}});
  EXPECT_EQ(message.instance_name().workload_name(), "w");
  EXPECT_EQ(message.dependencies().at("x"), grpc_api::DEL_COND_RUNNING);
  EXPECT_EQ(message.dependencies().at("y"), grpc_api::DEL_COND_NOT_PENDING_NOR_RUNNING);
}

}  // namespace
}  // namespace krondo::grpc_conversion
