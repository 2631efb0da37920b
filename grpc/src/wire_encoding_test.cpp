// Byte-level checks of the encodings that agents and clients depend on.

#include <gtest/gtest.h>

#include <string>

#include "grpc/src/testing/wire_bytes.h"
#include "grpc_api.pb.h"
#include "krondix_base.pb.h"

namespace {

using krondo::testing::Wire;

// A failed serialization is recorded as a test failure without aborting, and the bytes are still
// returned for comparison.
template <typename Message>
std::string encode(const Message& message) {
  std::string out;
  EXPECT_TRUE(message.SerializeToString(&out));
  return out;
}

TEST(WireEncoding, ResponseWithError) {
  krondix_base::Response response;
  response.set_request_id("r1");
  response.mutable_error()->set_message("Update rejected");
  EXPECT_EQ(encode(response),
            Wire().bytes(1, "r1").message(3, Wire().bytes(1, "Update rejected")).str());

  // Clearing resets the string to its default, and proto3 does not write a default scalar.
  response.clear_request_id();
  EXPECT_EQ(encode(response), Wire().message(3, Wire().bytes(1, "Update rejected")).str())
      << "an empty request id is not written";
}

// An empty submessage still counts as present: setting the oneof member writes field 5 with length
// zero.
TEST(WireEncoding, EmptyUpdateStateSuccessStillSetsTheContent) {
  krondix_base::Response response;
  response.mutable_update_state_success();
  EXPECT_EQ(encode(response), Wire().message(5, Wire()).str());
}

// With explicit presence, NEVER (number 0) is written once set, while an unset field writes
// nothing.
TEST(WireEncoding, RestartPolicyHasExplicitPresenceInWorkload) {
  krondix_base::Workload workload;
  EXPECT_EQ(encode(workload), "");
  workload.set_restart_policy(krondix_base::NEVER);
  EXPECT_EQ(encode(workload), Wire().varint(2, 0).str());
  workload.set_restart_policy(krondix_base::ALWAYS);
  EXPECT_EQ(encode(workload), Wire().varint(2, 2).str());
}

// Goodbye and server hello are both field 4 of their own envelope, each sent as an empty message.
TEST(WireEncoding, GoodbyeAndEmptyServerHello) {
  grpc_api::ToServer goodbye;
  goodbye.mutable_goodbye();
  EXPECT_EQ(encode(goodbye), Wire().message(4, Wire()).str());

  grpc_api::FromServer hello;
  hello.mutable_server_hello();
  EXPECT_EQ(encode(hello), Wire().message(4, Wire()).str());
}

TEST(WireEncoding, MinimalAddedWorkloadHoldsOnlyNameRuntimeAndConfig) {
  grpc_api::AddedWorkload workload;
  auto* name = workload.mutable_instance_name();
  name->set_workload_name("nginx");
  name->set_agent_name("agent_A");
  name->set_id("abc");
  workload.set_runtime("podman");
  workload.set_runtime_config("image: nginx");
  // NEVER is 0 and is not written here, so restart_policy in AddedWorkload has no explicit
  // presence, unlike in Workload.
  workload.set_restart_policy(krondix_base::NEVER);
  const Wire instance_name = Wire().bytes(1, "nginx").bytes(2, "agent_A").bytes(3, "abc");
  EXPECT_EQ(encode(workload),
            Wire().message(1, instance_name).bytes(2, "podman").bytes(6, "image: nginx").str());
}

// Pins numbers peers depend on: RW_READ_WRITE is 5, both failure states are 8 and
// DEL_COND_NOT_PENDING_NOR_RUNNING is 1. Setting stopping replaces pending in the oneof, so only
// field 5 remains.
TEST(WireEncoding, EnumerationNumbers) {
  krondix_base::StateRule rule;
  rule.set_operation(krondix_base::RW_READ_WRITE);
  EXPECT_EQ(encode(rule), Wire().varint(1, 5).str());

  krondix_base::ExecutionState state;
  state.set_pending(krondix_base::PENDING_STARTING_FAILED);
  EXPECT_EQ(encode(state), Wire().varint(3, 8).str());
  state.set_stopping(krondix_base::STOPPING_DELETE_FAILED);
  EXPECT_EQ(encode(state), Wire().varint(5, 8).str());

  grpc_api::DeletedWorkload deleted;
  (*deleted.mutable_dependencies())["web"] = grpc_api::DEL_COND_NOT_PENDING_NOR_RUNNING;
  EXPECT_EQ(encode(deleted), Wire().message(2, Wire().bytes(1, "web").varint(2, 1)).str());
}

}  // namespace
