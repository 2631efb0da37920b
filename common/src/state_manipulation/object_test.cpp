/*
 * Tests Object on one sample state that holds workloads with tags, dependencies, files and
 * configs, plus workload states and agents. The get tests check key and index walking and which
 * paths give nullptr. The set and remove tests check mapping creation, the exact error texts, and
 * that a failed call leaves the tree equal to a copy taken before it. The last groups round-trip
 * the tree through both readers and show the update-mask and field-mask uses.
 */
#include "common/src/state_manipulation/object.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "yaml/src/parse.h"

namespace krondo::common {
namespace {

// A parse failure is recorded as a test failure but still returns a null value, so the test goes
// on to its own checks.
yaml::Value yaml_from_text(std::string_view text) {
  auto value = yaml::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : yaml::Value();
}

// Same pattern for states: a failed read records the reader's message and yields a default state.
CompleteState complete_state_from_text(std::string_view text) {
  auto state = CompleteState::from_yaml(yaml_from_text(text));
  EXPECT_TRUE(state.has_value()) << state.error().to_string();
  return state ? std::move(*state) : CompleteState{};
}

// The tags list gives sequences to index into, apiVersion gives a scalar to fail through, and
// nginx and db give two workloads for the remove tests.
constexpr std::string_view kState = R"(
desiredState:
  apiVersion: v0.1
  workloads:
    nginx:
      agent: agent_A
      tags: [{key: owner, value: team}, {key: tier, value: web}]
      dependencies: {db: ADD_COND_SUCCEEDED}
      restartPolicy: ALWAYS
      runtime: podman
      runtimeConfig: 'image: nginx'
      controlInterfaceAccess:
        allowRules: [{type: StateRule, operation: ReadWrite, filterMask: [desiredState]}]
      configs: {web: web_config}
      files: [{mountPoint: /etc/a.conf, data: text}]
    db:
      agent: agent_B
      runtime: podman
      runtimeConfig: 'image: db'
  configs:
    web_config: {ports: ['8080', '8081']}
workloadStates:
  agent_A:
    nginx:
      1234abcd: {state: Failed, subState: ExecFailed, additionalInfo: boom}
agents:
  agent_A: {cpu_usage: {cpu_usage: 42}, free_memory: null}
)";

// ----- get -----

class ObjectGetTest : public testing::Test {
 protected:
  // The fixture builds a fresh tree for each test, so edits made in one test never reach another.
  Object object_ = Object::from_complete_state(complete_state_from_text(kState));
};

TEST_F(ObjectGetTest, FollowsMappingsAndSequenceIndexes) {
  ASSERT_NE(object_.get(Path("desiredState.workloads.nginx.agent")), nullptr);
  EXPECT_EQ(*object_.get(Path("desiredState.workloads.nginx.agent")), yaml::Value("agent_A"));
  ASSERT_NE(object_.get(Path("desiredState.workloads.nginx.tags.0.key")), nullptr);
  EXPECT_EQ(*object_.get(Path("desiredState.workloads.nginx.tags.0.key")), yaml::Value("owner"));
  // A leading plus is accepted as an index.
  ASSERT_NE(object_.get(Path("desiredState.workloads.nginx.tags.+1.value")), nullptr);
  EXPECT_EQ(*object_.get(Path("desiredState.workloads.nginx.tags.+1.value")), yaml::Value("web"));
  // The empty text gives a path without parts, which returns the root object itself and not a
  // copy.
  EXPECT_EQ(object_.get(Path("")), &object_.data());
}

TEST_F(ObjectGetTest, MissingOrUnreachableGivesNone) {
  // Each case fails in its own way: an absent key, a scalar entered, an index past the two tags, a
  // non-numeric index, a minus sign, an empty part, a leading blank, an overflow, and an empty key
  // between two periods.
  for (const char* text :
       {"desiredState.workloads.absent", "desiredState.apiVersion.x",
        "desiredState.workloads.nginx.tags.2", "desiredState.workloads.nginx.tags.x",
        "desiredState.workloads.nginx.tags.-0", "desiredState.workloads.nginx.tags.",
        "desiredState.workloads.nginx.tags. 0",
        "desiredState.workloads.nginx.tags.99999999999999999999999", "desiredState..workloads"}) {
    EXPECT_EQ(object_.get(Path(text)), nullptr) << text;
  }
}

TEST(ObjectTest, WorkloadStatesOfAStateWithoutThemIsAnEmptyMapping) {
  // As this test pins down, from_complete_state writes workloadStates as an empty mapping even
  // when the state has none.
  Object object = Object::from_complete_state(CompleteState{});
  ASSERT_NE(object.get(Path("workloadStates")), nullptr);
  EXPECT_EQ(*object.get(Path("workloadStates")), yaml::Value(yaml::Mapping()));
}

TEST(ObjectTest, DefaultIsAnEmptyMapping) {
  EXPECT_EQ(Object().data(), yaml::Value(yaml::Mapping()));
}

// ----- set -----

TEST_F(ObjectGetTest, SetCreatesMissingMappings) {
  // The key new does not exist yet, so set first creates it as a mapping and then stores agent
  // inside it.
  ASSERT_TRUE(object_.set(Path("desiredState.workloads.new.agent"), "agent_C").has_value());
  ASSERT_NE(object_.get(Path("desiredState.workloads.new")), nullptr);
  EXPECT_EQ(*object_.get(Path("desiredState.workloads.new")), yaml_from_text("{agent: agent_C}"));

  Object empty;
  // A default Object is an empty mapping, so set creates every level.
  ASSERT_TRUE(empty.set(Path("a.b.c"), "x").has_value());
  EXPECT_EQ(empty.data(), yaml_from_text("{a: {b: {c: x}}}"));
}

TEST_F(ObjectGetTest, SetReplacesInPlaceKeepingTheKeyPosition) {
  ASSERT_TRUE(object_.set(Path("desiredState.workloads.nginx.restartPolicy"), "NEVER"));
  const yaml::Mapping& nginx = *object_.get(Path("desiredState.workloads.nginx"))->as_mapping();
  // restartPolicy is the fourth key of nginx in the tree (after agent, tags and dependencies), so
  // begin() + 3 checks that the replacement kept the entry in place rather than appending it.
  auto entry = nginx.begin() + 3;
  EXPECT_EQ(entry->key(), yaml::Value("restartPolicy"));
  EXPECT_EQ(entry->value(), yaml::Value("NEVER"));
  // Replacing a whole subtree with null is allowed, because set does not look at what it
  // overwrites.
  ASSERT_TRUE(object_.set(Path("desiredState"), yaml::Value()).has_value());
  EXPECT_TRUE(object_.get(Path("desiredState"))->is_null());
}

TEST_F(ObjectGetTest, SetDoesNotEnterSequences) {
  const Object before = object_;
  // tags is a sequence, so the walk stops there; no mapping was created on the way, so the tree
  // stays equal to its copy.
  auto result = object_.set(Path("desiredState.workloads.nginx.tags.0.key"), "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "object is not a mapping");
  EXPECT_EQ(object_, before);
}

TEST_F(ObjectGetTest, SetThroughAScalarFails) {
  const Object before = object_;
  auto result = object_.set(Path("desiredState.apiVersion.x"), "y");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "object is not a mapping");
  EXPECT_EQ(object_, before);
}

TEST(ObjectTest, SetErrors) {
  Object object;
  // Path("") has no parts.
  auto result = object.set(Path(""), "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "The given path is empty");

  // A scalar root is rejected before any part is looked at.
  Object scalar(yaml::Value("text"));
  result = scalar.set(Path("a"), "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "The root of the object is not a mapping");
  EXPECT_EQ(scalar.data(), yaml::Value("text"));
}

// ----- remove -----

TEST_F(ObjectGetTest, RemoveDeletesTheEntry) {
  ASSERT_TRUE(object_.remove(Path("desiredState.workloads.nginx")).has_value());
  EXPECT_EQ(object_.get(Path("desiredState.workloads.nginx")), nullptr);
  EXPECT_NE(object_.get(Path("desiredState.workloads.db")), nullptr);
  // A top-level key can be removed because its parent path is empty and resolves to the root
  // mapping.
  ASSERT_TRUE(object_.remove(Path("agents")).has_value());
  EXPECT_EQ(object_.get(Path("agents")), nullptr);
}

TEST_F(ObjectGetTest, RemovingAnAbsentKeyChangesNothing) {
  const Object before = object_;
  // Only the parent must exist; erasing a missing last key does nothing.
  EXPECT_TRUE(object_.remove(Path("desiredState.workloads.absent")).has_value());
  EXPECT_EQ(object_, before);
}

struct RemoveErrorCase {
  std::string path;
  std::string error;
};

class ObjectRemoveErrorTest : public testing::TestWithParam<RemoveErrorCase> {};

TEST_P(ObjectRemoveErrorTest, FailsAndLeavesTheTree) {
  // Each case gets a fresh tree and compares it with a copy taken before the call.
  Object object = Object::from_complete_state(complete_state_from_text(kState));
  const Object before = object;
  auto result = object.remove(Path(GetParam().path));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().error);
  EXPECT_EQ(object, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectRemoveErrorTest,
    testing::Values(
        RemoveErrorCase{"", "The given path is empty"},
        RemoveErrorCase{"desiredState.nothing.x",
                        R"(Path { parts: ["desiredState", "nothing"] } is not mapping)"},
        RemoveErrorCase{"desiredState.apiVersion.x",
                        R"(Path { parts: ["desiredState", "apiVersion"] } is not mapping)"},
        // Sequences are not entered, not even to remove.
        RemoveErrorCase{
            "desiredState.workloads.nginx.tags.0",
            R"(Path { parts: ["desiredState", "workloads", "nginx", "tags"] } is not mapping)"}));

TEST(ObjectTest, RemoveOnAScalarRoot) {
  Object scalar(yaml::Value("text"));
  auto result = scalar.remove(Path("a"));
  ASSERT_FALSE(result.has_value());
  // The parent of a one-part path is the empty path, rendered with no parts.
  EXPECT_EQ(result.error(), "Path { parts: [] } is not mapping");
}

// ----- internal form -----

TEST(ObjectTest, InternalFormRoundTripGivesAnEqualState) {
  // An equal read-back state shows that the internal form loses nothing for this sample.
  const CompleteState state = complete_state_from_text(kState);
  Object object = Object::from_complete_state(state);
  auto back = object.to_complete_state();
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, state);
}

TEST(ObjectTest, InternalFormTakesDefaultsAndIgnoresUnknownKeys) {
  // The unknown key is ignored and the missing desiredState takes its defaults, whose apiVersion
  // is v0.1.
  auto state = Object(yaml_from_text("{extra: 1}")).to_complete_state();
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(*state, CompleteState{});
  EXPECT_EQ(state->desired_state.api_version, "v0.1");

  // A desiredState that is present but lacks apiVersion is an error, not a default; column 16 is
  // where the inner mapping opens in the one-line text.
  auto failed = Object(yaml_from_text("{desiredState: {workloads: {}}}")).to_complete_state();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "missing field `apiVersion` at line 1 column 16");
}

// How an update mask moves a workload's agent: set the new value into the current tree and
// read the result back.
TEST(ObjectTest, UpdateByPathReadsBackAsAState) {
  // Moves nginx to agent_B and drops db, then checks that the reader sees exactly one workload.
  Object object = Object::from_complete_state(complete_state_from_text(kState));
  ASSERT_TRUE(object.set(Path("desiredState.workloads.nginx.agent"), "agent_B").has_value());
  ASSERT_TRUE(object.remove(Path("desiredState.workloads.db")).has_value());
  auto state = object.to_complete_state();
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->desired_state.workloads.size(), 1u);
  EXPECT_EQ(state->desired_state.workloads.at("nginx").agent, "agent_B");
}

// ----- control-API form -----

TEST(ObjectTest, ControlApiFormRoundTrip) {
  const krondix_base::CompleteState message = complete_state_from_text(kState).to_proto();
  Object object = Object::from_proto(message);
  // In the control-API form, enum fields such as the workload state and restartPolicy hold
  // integers instead of the names used in the internal form.
  ASSERT_NE(object.get(Path("workloadStates.agent_A.nginx.1234abcd.failed")), nullptr);
  EXPECT_EQ(*object.get(Path("workloadStates.agent_A.nginx.1234abcd.failed")),
            yaml::Value(yaml::Integer(0)));
  ASSERT_NE(object.get(Path("desiredState.workloads.nginx.restartPolicy")), nullptr);
  EXPECT_EQ(*object.get(Path("desiredState.workloads.nginx.restartPolicy")),
            yaml::Value(yaml::Integer(2)));
  auto back = object.to_proto();
  ASSERT_TRUE(back.has_value()) << back.error();
  // MessageDifferencer compares the messages field by field, since protobuf messages have no
  // operator==.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*back, message));
}

// What a field-masked query does: copy the picked subtrees into an empty tree and read it back.
TEST(ObjectTest, PickedSubtreesReadBackAsAPartialMessage) {
  // current is in the control-API form, so the picked values are in the form that to_proto reads.
  const Object current = Object::from_proto(complete_state_from_text(kState).to_proto());
  Object picked;
  for (const char* mask : {"desiredState.workloads.nginx.agent",
                           "desiredState.workloads.nginx.runtime", "desiredState.apiVersion"}) {
    const yaml::Value* value = current.get(Path(mask));
    ASSERT_NE(value, nullptr) << mask;
    ASSERT_TRUE(picked.set(Path(mask), *value).has_value());
  }
  auto message = picked.to_proto();
  ASSERT_TRUE(message.has_value()) << message.error();
  // Only the three picked fields reach the message; state sections and nginx fields that were not
  // picked stay unset.
  EXPECT_FALSE(message->has_workload_states());
  EXPECT_FALSE(message->has_agents());
  EXPECT_EQ(message->desired_state().api_version(), "v0.1");
  const auto& workloads = message->desired_state().workloads().workloads();
  ASSERT_EQ(workloads.size(), 1u);
  const krondix_base::Workload& nginx = workloads.at("nginx");
  EXPECT_EQ(nginx.agent(), "agent_A");
  EXPECT_EQ(nginx.runtime(), "podman");
  EXPECT_FALSE(nginx.has_runtime_config());
  EXPECT_FALSE(nginx.has_tags());
}

TEST(ObjectTest, PickedStateWithoutApiVersionDoesNotRead) {
  Object picked;
  // The reader fails when desiredState.apiVersion was not picked; unlike the internal reader's
  // error, this one gives no position.
  ASSERT_TRUE(picked.set(Path("desiredState.workloads.nginx.agent"), "agent_A").has_value());
  auto message = picked.to_proto();
  ASSERT_FALSE(message.has_value());
  EXPECT_EQ(message.error(), "missing field `apiVersion`");
}

}  // namespace
}  // namespace krondo::common
