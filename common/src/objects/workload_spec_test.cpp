/*
 * Tests the YAML and protobuf readers of StoredWorkloadSpec for their defaults and exact error
 * texts, the field checks of WorkloadSpec, how the instance id is derived, and the grouping by
 * agent. Parameterised suites hold one case per input, each named by its name field. The YAML
 * cases go through read_workload, which parses the text and then reads the spec.
 */
#include "common/src/objects/workload_spec.h"

#include <gtest/gtest.h>

#include "yaml/src/parse.h"

namespace krondo::common {
namespace {

// A parse error returns before from_yaml is called, so both kinds of failure reach the tests as
// one yaml::Result.
yaml::Result<StoredWorkloadSpec> read_workload(std::string_view text) {
  auto value = yaml::parse(text);
  if (!value) return std::unexpected(value.error());
  return StoredWorkloadSpec::from_yaml(*value);
}

TEST(StoredWorkloadSpecYamlTest, MinimalWorkloadTakesTheDefaults) {
  // The lowercase key `restartpolicy` is not taken as restartPolicy: the expected spec shows the
  // read succeeds and the policy keeps its default Never.
  auto spec = read_workload("agent: A\nruntime: r\nruntimeConfig: c\nrestartpolicy: ALWAYS\n");
  ASSERT_TRUE(spec.has_value()) << spec.error().to_string();
  StoredWorkloadSpec expected;
  expected.agent = "A";
  expected.runtime = "r";
  expected.runtime_config = "c";
  EXPECT_EQ(*spec, expected);
}

struct YamlErrorCase {
  std::string name;
  std::string yaml;
  std::string error;
};

class WorkloadYamlErrorTest : public testing::TestWithParam<YamlErrorCase> {};

// The whole rendered message is compared, so a change in the reported position breaks these cases
// as much as a change in wording.
TEST_P(WorkloadYamlErrorTest, ReportsTheReaderMessage) {
  auto spec = read_workload(GetParam().yaml);
  ASSERT_FALSE(spec.has_value());
  EXPECT_EQ(spec.error().to_string(), GetParam().error);
}

constexpr const char* kBase = "agent: A\nruntime: r\nruntimeConfig: c\n";

// Columns count from 1: in `    - {type: StateRule, operation: All` the brace is column 7 and
// `All` starts at column 36, while a block item `    - operation` reports its missing type at
// column 7, where its first key begins.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkloadYamlErrorTest,
    testing::Values(
        YamlErrorCase{"RuleWithoutType",
                      std::string(kBase) + "controlInterfaceAccess:\n  allowRules:\n    - "
                                           "operation: Read\n      filterMask: [x]\n",
                      "missing field `type` at line 6 column 7"},
        YamlErrorCase{"RuleOfAnotherKind",
                      std::string(kBase) + "controlInterfaceAccess:\n  allowRules:\n    - {type: "
                                           "LogRule, operation: Read, filterMask: [x]}\n",
                      "unknown variant `LogRule`, expected `StateRule` at line 6 column 14"},
        YamlErrorCase{"UnknownOperation",
                      std::string(kBase) + "controlInterfaceAccess:\n  denyRules:\n    - {type: "
                                           "StateRule, operation: All, filterMask: [x]}\n",
                      "unknown variant `All`, expected one of `Nothing`, `Read`, `Write`, "
                      "`ReadWrite` at line 6 column 36"},
        YamlErrorCase{
            "RuleWithoutFilterMask",
            std::string(kBase) +
                "controlInterfaceAccess:\n  denyRules:\n    - {type: StateRule, operation: Read}\n",
            "missing field `filterMask` at line 6 column 7"},
        YamlErrorCase{"FileWithoutContent", std::string(kBase) + "files:\n  - mountPoint: /x\n",
                      "data did not match any variant of untagged enum FileContent at line 5 "
                      "column 5"},
        YamlErrorCase{"FileWithoutMountPoint", std::string(kBase) + "files:\n  - data: x\n",
                      "missing field `mountPoint` at line 5 column 5"}),
    [](const auto& info) { return info.param.name; });

TEST(FileYamlTest, DataWinsOverBinaryDataAndBase64IsNotChecked) {
  // When both data and binaryData are given, data is kept; binaryData is stored as written, with
  // no base64 check when it is read.
  auto both =
      read_workload(std::string(kBase) + "files:\n  - {mountPoint: /x, binaryData: b, data: d}\n");
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->files.at(0).file_content, FileContent{Data{"d"}});
  auto binary = read_workload(std::string(kBase) +
                              "files:\n  - {mountPoint: /x, binaryData: '%%not base64'}\n");
  ASSERT_TRUE(binary.has_value());
  EXPECT_EQ(binary->files.at(0).file_content, FileContent{Base64Data{"%%not base64"}});
}

TEST(ControlInterfaceAccessTest, AbsentAndEmptyAreEqualAndLeaveTheMessageOut) {
  // A missing controlInterfaceAccess and one with two empty rule lists read as equal specs, and
  // to_proto then leaves the message's access field unset.
  auto absent = read_workload(kBase);
  auto empty = read_workload(std::string(kBase) +
                             "controlInterfaceAccess: {allowRules: [], denyRules: []}\n");
  ASSERT_TRUE(absent && empty);
  EXPECT_EQ(*absent, *empty);
  EXPECT_FALSE(absent->to_proto().has_control_interface_access());
}

// Sets the three fields that from_proto checks for presence; every proto case starts from this
// message and spoils it.
krondix_base::Workload valid_workload() {
  krondix_base::Workload message;
  message.set_agent("A");
  message.set_runtime("r");
  message.set_runtime_config("c");
  return message;
}

struct ProtoErrorCase {
  std::string name;
  std::function<void(krondix_base::Workload&)> change;
  std::string error;
};

class WorkloadProtoErrorTest : public testing::TestWithParam<ProtoErrorCase> {};

TEST_P(WorkloadProtoErrorTest, FailsWithTheExactText) {
  krondix_base::Workload message = valid_workload();
  GetParam().change(message);
  auto spec = StoredWorkloadSpec::from_proto(message);
  ASSERT_FALSE(spec.has_value());
  EXPECT_EQ(spec.error(), GetParam().error);
}

// The operation is set from a raw number, so values outside the enum can be sent.
krondix_base::AccessRightsRule* add_allow_rule(krondix_base::Workload& message, int operation) {
  auto* rule = message.mutable_control_interface_access()->add_allow_rules();
  rule->mutable_state_rule()->set_operation(static_cast<krondix_base::ReadWriteEnum>(operation));
  return rule;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkloadProtoErrorTest,
    testing::Values(
        ProtoErrorCase{"NoAgentNoRuntime",
                       [](auto& m) {
                         // With both fields cleared only the agent is reported, so from_proto
                         // stops at the first missing field and checks the agent before the
                         // runtime.
                         m.clear_agent();
                         m.clear_runtime();
                       },
                       "Missing field krondel"},
        ProtoErrorCase{"NoRuntime", [](auto& m) { m.clear_runtime(); }, "Missing field runtime"},
        ProtoErrorCase{"NoRuntimeConfig", [](auto& m) { m.clear_runtime_config(); },
                       "Missing field runtimeConfig"},
        ProtoErrorCase{
            "RestartPolicy3",
            [](auto& m) { m.set_restart_policy(static_cast<krondix_base::RestartPolicy>(3)); },
            "Received an unknown value '3' as restart policy."},
        ProtoErrorCase{"DependencyMinus1",
                       [](auto& m) {
                         (*m.mutable_dependencies()->mutable_dependencies())["x"] =
                             static_cast<krondix_base::AddCondition>(-1);
                       },
                       "Received an unknown value '-1' as AddCondition."},
        ProtoErrorCase{"ReadWrite3", [](auto& m) { add_allow_rule(m, 3); },
                       "Received an unknown value '3' as ReadWriteEnum."},
        ProtoErrorCase{"EmptyRuleBeforeBadDenyRule",
                       [](auto& m) {
                         // An allow rule with no state rule fails as an empty rule, and that text
                         // wins over anything about the deny rule's operation 4, so allow rules
                         // are checked first.
                         m.mutable_control_interface_access()->add_allow_rules();
                         m.mutable_control_interface_access()
                             ->add_deny_rules()
                             ->mutable_state_rule()
                             ->set_operation(static_cast<krondix_base::ReadWriteEnum>(4));
                       },
                       "Access right rule empty"},
        ProtoErrorCase{"SecondFileWithoutContent",
                       [](auto& m) {
                         // The first file carries data, and the second has a mount point but no
                         // content, which fails with the missing-content text even though a valid
                         // file came before it.
                         auto* files = m.mutable_files();
                         files->add_files()->set_data("a");
                         files->add_files()->set_mount_point("/no-content");
                         files->add_files()->set_binary_data("c");
                       },
                       "Missing field 'fileContent'"}),
    [](const auto& info) { return info.param.name; });

TEST(WorkloadProtoTest, ReadWriteIsFiveBothWays) {
  krondix_base::Workload message = valid_workload();
  // Protobuf operation 5 reads as ReadWrite and writes back as 5; from_proto also accepts the
  // empty filter mask, leaving that to verify_fields_format.
  add_allow_rule(message, 5)->mutable_state_rule()->add_filter_masks("");
  auto spec = StoredWorkloadSpec::from_proto(message);
  ASSERT_TRUE(spec.has_value()) << spec.error();
  EXPECT_EQ(std::get<StateRule>(spec->control_interface_access.allow_rules.at(0)).operation,
            ReadWriteEnum::ReadWrite);
  EXPECT_EQ(spec->to_proto().control_interface_access().allow_rules(0).state_rule().operation(), 5);
}

TEST(WorkloadProtoTest, AllFieldsArePresentInTheMessage) {
  StoredWorkloadSpec spec;
  // Even a default spec sets every message field except controlInterfaceAccess, which stays absent
  // while both rule lists are empty.
  krondix_base::Workload message = spec.to_proto();
  EXPECT_TRUE(message.has_agent() && message.has_restart_policy() && message.has_runtime() &&
              message.has_runtime_config() && message.has_tags() && message.has_dependencies() &&
              message.has_configs() && message.has_files());
  EXPECT_FALSE(message.has_control_interface_access());
}

WorkloadSpec named(std::string workload, std::string agent) {
  WorkloadSpec spec;
  // The members go in the order agent, workload name, id; every spec built here has id "id" and
  // all other fields at their defaults.
  spec.instance_name = {std::move(agent), std::move(workload), "id"};
  return spec;
}

struct VerifyCase {
  std::string name;
  WorkloadSpec spec;
  std::string error;  // empty: passes
};

class VerifyFieldsTest : public testing::TestWithParam<VerifyCase> {};

// An empty expected error means the case must pass; otherwise the text must match exactly, so the
// order of the checks decides which message a case gets.
TEST_P(VerifyFieldsTest, ChecksInOrder) {
  auto verified = GetParam().spec.verify_fields_format();
  if (GetParam().error.empty()) {
    EXPECT_TRUE(verified.has_value()) << verified.error();
  } else {
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), GetParam().error);
  }
}

WorkloadSpec with_empty_mask() {
  WorkloadSpec spec = named("w", "A");
  // Only the second mask of the deny rule is empty, and that one mask is enough to fail.
  spec.control_interface_access.deny_rules = {StateRule{ReadWriteEnum::Read, {"ok", ""}}};
  return spec;
}

// Name63 and Name64 pin kMaxWorkloadNameLength; PeriodInLongName is 71 characters yet gets the
// pattern message, since the pattern is checked before the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyFieldsTest,
    testing::Values(
        VerifyCase{"Valid", named("nginx-1_a", "agent_A"), ""},
        VerifyCase{"Name63", named(std::string(63, 'a'), "A"), ""},
        VerifyCase{"Name64", named(std::string(64, 'a'), "A"),
                   "Workload name length 64 exceeds the maximum limit of 63 characters"},
        VerifyCase{"PeriodInLongName", named(std::string(70, 'a') + ".", "A"),
                   "Unsupported workload name. Received '" + std::string(70, 'a') +
                       ".', expected to have characters in ^[a-zA-Z0-9_-]+$"},
        VerifyCase{"EmptyName", named("", "A"),
                   "Unsupported workload name. Received '', expected to have characters in "
                   "^[a-zA-Z0-9_-]+$"},
        VerifyCase{"EmptyAgent", named("w", ""),
                   "Unsupported krondel name. Received '', expected to have characters in "
                   "^[a-zA-Z0-9_-]+$"},
        VerifyCase{"EmptyFilterMask", with_empty_mask(),
                   "Empty filter masks are not allowed in Control Interface access rules"}),
    [](const auto& info) { return info.param.name; });

TEST(WorkloadSpecTest, InstanceIdIsTheHashOfTheRuntimeConfig) {
  StoredWorkloadSpec first;
  first.agent = "A";
  first.runtime_config = "same";
  first.configs = {{"alias", "key"}};
  StoredWorkloadSpec second = first;
  second.agent = "B";
  // The two specs differ in agent and workload name but share the runtime config, so their ids
  // match; the config alias plays no part.
  WorkloadSpec one = WorkloadSpec::from_stored("one", first);
  WorkloadSpec two = WorkloadSpec::from_stored("two", second);
  EXPECT_EQ(one.instance_name.id, two.instance_name.id);
  // The id equals hash_config of the runtime config text, with the agent and workload name kept in
  // their own members.
  EXPECT_EQ(one.instance_name, (WorkloadInstanceName{"A", "one", hash_config("same")}));
}

TEST(GetWorkloadsPerAgentTest, GroupsInOrderAndDropsUnscheduledAdditions) {
  DeletedWorkload deleted_b{{"B", "old", "1"}, {}};
  DeletedWorkload deleted_unscheduled{{"", "gone", "2"}, {}};
  // The addition with an empty agent is dropped, while the deletion with an empty agent gets its
  // own "" group, which gives three groups: "A", "B" and "".
  auto groups = get_workloads_per_agent({named("w1", "A"), named("lost", ""), named("w2", "A")},
                                        {deleted_b, deleted_unscheduled});
  ASSERT_EQ(groups.size(), 3u);
  // A keeps w1 before w2 as given and has no deletions, and B holds only its deletion.
  EXPECT_EQ(groups["A"].first, (std::vector<WorkloadSpec>{named("w1", "A"), named("w2", "A")}));
  EXPECT_TRUE(groups["A"].second.empty());
  EXPECT_TRUE(groups["B"].first.empty());
  EXPECT_EQ(groups["B"].second, std::vector<DeletedWorkload>{deleted_b});
  EXPECT_TRUE(groups[""].first.empty());
  EXPECT_EQ(groups[""].second, std::vector<DeletedWorkload>{deleted_unscheduled});
}

}  // namespace
}  // namespace krondo::common
