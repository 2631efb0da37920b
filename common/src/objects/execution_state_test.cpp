/*
 * Tests pin how execution states convert between YAML, their text form and the protobuf message,
 * and how workload instance names hash and print. The YAML tests compare one joined string, so a
 * read state and a reader error are checked the same way. The protobuf tests feed raw enum numbers
 * into each kind of message and check which state comes out, then check how
 * workload_states_from_proto handles incomplete entries.
 */
#include "common/src/objects/execution_state.h"

#include <gtest/gtest.h>

#include "common/src/objects/workload_state.h"
#include "yaml/src/parse.h"

namespace krondo::common {
namespace {

TEST(InstanceNameTest, HashAndTextForm) {
  EXPECT_EQ(hash_config(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The text form orders the parts as workload name, id, agent; the builder leaves every field it
  // is not given empty.
  EXPECT_EQ((WorkloadInstanceName{"agent_A", "nginx", "abc"}).to_string(), "nginx.abc.agent_A");
  EXPECT_EQ(WorkloadInstanceNameBuilder().workload_name("w").build(),
            (WorkloadInstanceName{"", "w", ""}));
}

// Joins state text and additional info with "|" on success, or returns the reader's error text, so
// one string covers both outcomes; Removed with no info gives "Removed|".
std::string yaml_result(std::string_view text) {
  auto value = yaml::parse(text);
  auto state = ExecutionState::from_yaml(*value);
  return state ? state->state_to_string() + "|" + state->additional_info
               : state.error().to_string();
}

TEST(ExecutionStateYamlTest, SubstateIsRequiredOnlyWhereItExists) {
  EXPECT_EQ(yaml_result("state: Running\n"), "missing field `subState` at line 1 column 1");
  EXPECT_EQ(yaml_result("state: Removed\n"), "Removed|");
  EXPECT_EQ(yaml_result("state: Pending\nsubState: StartingFailed\nadditionalInfo: x\n"),
            "Pending(StartingFailed)|x");
  EXPECT_EQ(yaml_result("subState: Ok\n"), "missing field `state` at line 1 column 1");
  EXPECT_EQ(yaml_result("state: Failed\nsubState: Ok\n"),
            "unknown variant `Ok`, expected one of `ExecFailed`, `Unknown`, `Lost` at line 2 "
            "column 11");
}

TEST(ExecutionStateYamlTest, RoundTrips) {
  for (const ExecutionState& state :
       {ExecutionState{Running{}, "r"},
        ExecutionState{Stopping{StoppingSubstate::DeleteFailed}, ""},
        ExecutionState::not_scheduled(), ExecutionState{Succeeded{}, "done"}}) {
    auto back = ExecutionState::from_yaml(state.to_yaml());
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, state);
  }
}

struct ProtoCase {
  std::string name;
  std::function<void(krondix_base::ExecutionState&)> fill;
  std::string expected;  // state_to_string
};

class ExecutionStateFromProtoTest : public testing::TestWithParam<ProtoCase> {};

TEST_P(ExecutionStateFromProtoTest, FallsBackAsDocumented) {
  krondix_base::ExecutionState message;
  message.set_additional_info("info");
  GetParam().fill(message);
  // additional_info is set before fill runs and must survive whichever kind the conversion settles
  // on.
  ExecutionState state = ExecutionState::from_proto(message);
  EXPECT_EQ(state.state_to_string(), GetParam().expected);
  EXPECT_EQ(state.additional_info, "info");
}

template <class Enum>
Enum number(int value) {
  return static_cast<Enum>(value);
}

// As the expectations read: no kind gives Failed(Unknown); pending 8 and 5 both give
// StartingFailed; stopping 0 and 3 give Stopping while 8 gives DeleteFailed; running 7 gives Ok,
// failed 9 gives Unknown, and removed 3 still gives Removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutionStateFromProtoTest,
    testing::Values(
        ProtoCase{"NoKind", [](auto&) {}, "Failed(Unknown)"},
        ProtoCase{"Pending8",
                  [](auto& m) { m.set_pending(number<krondix_base::PendingSubstate>(8)); },
                  "Pending(StartingFailed)"},
        ProtoCase{"Pending5",
                  [](auto& m) { m.set_pending(number<krondix_base::PendingSubstate>(5)); },
                  "Pending(StartingFailed)"},
        ProtoCase{"Running7",
                  [](auto& m) { m.set_running(number<krondix_base::RunningSubstate>(7)); },
                  "Running(Ok)"},
        ProtoCase{"Stopping0",
                  [](auto& m) { m.set_stopping(number<krondix_base::StoppingSubstate>(0)); },
                  "Stopping(Stopping)"},
        ProtoCase{"Stopping3",
                  [](auto& m) { m.set_stopping(number<krondix_base::StoppingSubstate>(3)); },
                  "Stopping(Stopping)"},
        ProtoCase{"Stopping8",
                  [](auto& m) { m.set_stopping(number<krondix_base::StoppingSubstate>(8)); },
                  "Stopping(DeleteFailed)"},
        ProtoCase{"Failed9", [](auto& m) { m.set_failed(number<krondix_base::FailedSubstate>(9)); },
                  "Failed(Unknown)"},
        ProtoCase{"Removed3", [](auto& m) { m.set_removed(number<krondix_base::Removed>(3)); },
                  "Removed"}),
    [](const auto& info) { return info.param.name; });

TEST(ExecutionStateProtoTest, StartingFailedIsEightBothWays) {
  ExecutionState state{Pending{PendingSubstate::StartingFailed}, ""};
  EXPECT_EQ(state.to_proto().pending(), 8);
  EXPECT_EQ(ExecutionState::from_proto(state.to_proto()), state);
}

// Three entries go in and two come out, because the one without an instance name is dropped; the
// first has no execution state and becomes Failed(Unknown) with the fallback text, while the third
// keeps Running with empty info.
TEST(WorkloadStateProtoTest, MissingPartsFallBackOrAreDropped) {
  google::protobuf::RepeatedPtrField<krondix_base::WorkloadState> messages;
  messages.Add()->mutable_instance_name()->set_workload_name("first");
  messages.Add();  // no instance name: dropped
  auto* third = messages.Add();
  third->mutable_instance_name()->set_workload_name("third");
  third->mutable_execution_state()->set_running(krondix_base::RUNNING_OK);
  auto states = workload_states_from_proto(messages);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].execution_state, (ExecutionState{Failed{FailedSubstate::Unknown},
                                                       "Cannot covert, proceeding with unknown"}));
  EXPECT_EQ(states[1].instance_name.workload_name, "third");
  EXPECT_EQ(states[1].execution_state, (ExecutionState{Running{}, ""}));
}

}  // namespace
}  // namespace krondo::common
