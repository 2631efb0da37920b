/*
 * Tests decode<> on byte strings built by hand with the Wire builder. The cases cover a
 * well-formed message, unknown fields that are skipped and dropped, and a table of malformed
 * inputs that must each fail with one exact error text. They also pin proto3 behaviours the strict
 * check must leave as protobuf has them: map entries, open enumerations and oneofs. The nesting
 * tests build ConfigItem chains of a chosen depth and check that the schema check and protobuf's
 * own parser agree on where the limit falls.
 */
#include "grpc/src/wire_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "grpc/src/testing/wire_bytes.h"
#include "grpc_api.pb.h"
#include "krondix_base.pb.h"

namespace krondo::wire {
namespace {

using krondo::testing::Wire;

// Field 1 of ToServer carries the AgentHello, whose fields 1 and 2 are read back as agent name and
// protocol version.
TEST(WireDecoder, ReadsAWellFormedMessage) {
  const std::string bytes =
      Wire().message(1, Wire().bytes(1, "agent_A").bytes(2, "0.6.0-pre")).str();
  const auto message = decode<grpc_api::ToServer>(bytes);
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->agent_hello().agent_name(), "agent_A");
  EXPECT_EQ(message->agent_hello().protocol_version(), "0.6.0-pre");
}

// Fields 15, 16 and 17 use the varint, fixed32 and group wire types; the group holds a field of
// its own and must be skipped as a whole, together with its end tag.
TEST(WireDecoder, SkipsUnknownFieldsOfEveryWireTypeAndKeepsNone) {
  // Field 1 is not part of CommanderHello; a peer with another schema may still send it.
  const std::string bytes = Wire()
                                .bytes(1, "old")
                                .varint(15, 3)
                                .fixed32(16, 7)
                                .start_group(17)
                                .varint(1, 1)
                                .end_group(17)
                                .bytes(2, "0.6.0-pre")
                                .str();
  const auto hello = decode<grpc_api::CommanderHello>(bytes);
  ASSERT_TRUE(hello) << hello.error().message;
  EXPECT_EQ(hello->protocol_version(), "0.6.0-pre");
  // Re-encoding shows that only field 2 survives: all four unknown fields were discarded, so none
  // would be resent.
  std::string reencoded;
  ASSERT_TRUE(hello->SerializeToString(&reencoded));
  EXPECT_EQ(reencoded, Wire().bytes(2, "0.6.0-pre").str());
}

// Zero bytes are a valid message. No oneof member is set, and the check must not demand one.
TEST(WireDecoder, AcceptsAnEmptyOneof) {
  const auto message = decode<grpc_api::ToServer>("");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->to_server_enum_case(), grpc_api::ToServer::TO_SERVER_ENUM_NOT_SET);
}

// One malformed ToServer input with the exact message decode must return; name becomes the suffix
// of the test's name.
struct RejectCase {
  std::string name;
  std::string bytes;
  std::string error;
};

class WireDecoderRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(WireDecoderRejects, TheWholeMessage) {
  const auto message = decode<grpc_api::ToServer>(GetParam().bytes);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().message, GetParam().error);
}

// TruncatedLength is tag 0x0a (field 1, length-delimited) claiming 5 bytes with only 2 following;
// TruncatedVarint is that tag with no length at all; FieldNumberZero is a tag byte 0.
INSTANTIATE_TEST_SUITE_P(
    Malformed, WireDecoderRejects,
    ::testing::Values(
        RejectCase{"WireTypeMismatch", Wire().message(1, Wire().varint(1, 7)).str(),
                   "wrong wire type for field 'grpc_api.AgentHello.agent_name'"},
        RejectCase{"MessageAsVarint", Wire().varint(1, 1).str(),
                   "wrong wire type for field 'grpc_api.ToServer.agent_hello'"},
        RejectCase{"InvalidUtf8",
                   Wire().message(1, Wire().bytes(1, std::string("agent\xff", 6))).str(),
                   "invalid UTF-8 data in string field 'grpc_api.AgentHello.agent_name'"},
        RejectCase{"Surrogate",
                   Wire().message(1, Wire().bytes(1, std::string("\xed\xa0\x80", 3))).str(),
                   "invalid UTF-8 data in string field 'grpc_api.AgentHello.agent_name'"},
        RejectCase{"OverlongUtf8",
                   Wire().message(1, Wire().bytes(1, std::string("\xc0\xaf", 2))).str(),
                   "invalid UTF-8 data in string field 'grpc_api.AgentHello.agent_name'"},
        RejectCase{"TruncatedLength", std::string("\x0a\x05\x0a\x01", 4), "truncated message"},
        RejectCase{"TruncatedVarint", std::string("\x0a", 1), "truncated or invalid length"},
        RejectCase{"FieldNumberZero", std::string("\x00\x00", 2), "invalid field number 0"},
        RejectCase{"StrayEndGroup", Wire().end_group(9).str(), "unexpected end of group"},
        RejectCase{"UnterminatedGroup", Wire().start_group(9).str(), "unterminated group"}),
    [](const auto& info) { return info.param.name; });

// The name holds two-, three- and four-byte UTF-8 sequences, which must all pass the check and
// come back byte for byte.
TEST(WireDecoder, ValidMultiByteUtf8IsAccepted) {
  const std::string name = "agent-\xc3\xa4-\xe2\x82\xac-\xf0\x9f\x9a\x97";
  const auto message = decode<grpc_api::ToServer>(Wire().message(1, Wire().bytes(1, name)).str());
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->agent_hello().agent_name(), name);
}

// The map entry holds only its key (field 1). The missing value must read as enum number 0, which
// the assertion names DEL_COND_RUNNING.
TEST(WireDecoder, MapEntryWithoutValueReadsAsZero) {
  const auto deleted =
      decode<grpc_api::DeletedWorkload>(Wire().message(2, Wire().bytes(1, "web")).str());
  ASSERT_TRUE(deleted);
  ASSERT_EQ(deleted->dependencies().size(), 1);
  EXPECT_EQ(deleted->dependencies().at("web"), grpc_api::DEL_COND_RUNNING);
}

// Number 3 is kept as it arrived, not rejected and not moved to the unknown fields.
TEST(WireDecoder, UndefinedEnumerationNumbersAreKept) {
  const auto workload = decode<krondix_base::Workload>(Wire().varint(2, 3).str());
  ASSERT_TRUE(workload);
  EXPECT_EQ(static_cast<int>(workload->restart_policy()), 3);
}

// Fields 4 and 7 are both members of one oneof. The later one on the wire wins, so the state is
// failed with number 2, FAILED_LOST.
TEST(WireDecoder, LaterOneofMemberReplacesEarlierOne) {
  const auto state = decode<krondix_base::ExecutionState>(Wire().varint(4, 0).varint(7, 2).str());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->execution_state_enum_case(), krondix_base::ExecutionState::kFailed);
  EXPECT_EQ(state->failed(), krondix_base::FAILED_LOST);
}

// A config item with `nested` messages below it: ConfigItem > ConfigArray > ConfigItem > ...
std::string nested_config_item(int nested) {
  // Wraps from the inside out. For nested = 2 the leaf is wrapped in field 2, then in field 1,
  // then in the outer field 2, so the field numbers read 2, 1, 2 from the outside in.
  std::string bytes = Wire().bytes(1, "leaf").str();
  for (int level = nested; level >= 1; --level) {
    // Odd levels are ConfigArray messages (field values), even ones ConfigItem (field array).
    bytes = Wire().bytes(level % 2 == 1 ? 1 : 2, bytes).str();
  }
  // The outermost wrapping must be a ConfigItem holding an array.
  return Wire().bytes(2, bytes).str();
}

// 99 and 101 lie on either side of kRecursionLimit (100), so the boundary is pinned from both
// sides.
TEST(WireDecoder, NestingIsLimitedToOneHundredLevels) {
  const auto at_limit = decode<krondix_base::ConfigItem>(nested_config_item(99));
  EXPECT_TRUE(at_limit) << at_limit.error().message;
  const auto beyond = decode<krondix_base::ConfigItem>(nested_config_item(101));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, "recursion limit reached");
}

// If the two limits differed, a message could pass check_schema and still fail ParseFromArray,
// giving "invalid ... message" instead of "recursion limit reached".
TEST(WireDecoder, AgreesWithProtobufOnTheNestingLimit) {
  for (const int nested : {99, 101}) {
    krondix_base::ConfigItem item;
    EXPECT_EQ(item.ParseFromString(nested_config_item(nested)),
              decode<krondix_base::ConfigItem>(nested_config_item(nested)).has_value())
        << nested << " nested messages";
  }
}

}  // namespace
}  // namespace krondo::wire
