/*
 * Unit tests of AgentSendersMap. They cover lookup on an empty map, agent and client names side by
 * side, and replacement ending the first channel. They also cover registration ids guarding
 * removal, end callbacks tied to the registered channel, and copied handles sharing one map.
 * Logging is set to trace so the tests can read the map's messages from stderr.
 */
#include "grpc/src/agent_senders_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/src/logging/log.h"

namespace krondo::grpc_middleware {
namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAre;

class AgentSendersMapTest : public testing::Test {
 protected:
  // Trace level is needed for the "Successfully added" message. TearDown restores the default
  // filter so later tests are unaffected.
  void SetUp() override { log::init(log::LogFilter::parse("trace"), log::ColorMode::Never); }
  void TearDown() override { log::init(log::LogFilter::default_filter(), log::ColorMode::Never); }

  AgentSendersMap map_;
};

TEST_F(AgentSendersMapTest, EmptyMapHasNothing) {
  EXPECT_FALSE(map_.get("agent_A"));
  // Removing an absent name is a no-op, not an error.
  map_.remove("agent_A");
  EXPECT_TRUE(map_.get_all_agent_names().empty());
}

TEST_F(AgentSendersMapTest, HoldsAgentsAndClientsTogether) {
  auto [agent, agent_stream] = common::make_channel<OutboundItem>(20);
  auto [client, client_stream] = common::make_channel<OutboundItem>(20);
  testing::internal::CaptureStderr();
  map_.insert("agent_A", std::move(agent));
  map_.insert("cli-conn-1", std::move(client));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("TRACE grpc::agent_senders_map] Successfully added a new krondel sender."));
  EXPECT_THAT(map_.get_all_agent_names(), UnorderedElementsAre("agent_A", "cli-conn-1"));
  auto found = map_.get("agent_A");
  ASSERT_TRUE(found);
  // Sending through the sender returned by get reaches the original receiver, which shows that get
  // hands out a sender of the same channel.
  ASSERT_TRUE(found->send(::grpc::Status::CANCELLED));
  EXPECT_TRUE(agent_stream.try_receive());
}

TEST_F(AgentSendersMapTest, ASecondInsertReplacesAndEndsTheFirstStream) {
  auto [first, first_stream] = common::make_channel<OutboundItem>(20);
  auto [second, second_stream] = common::make_channel<OutboundItem>(20);
  ASSERT_TRUE(first.send(::grpc::Status::OK));
  map_.insert("agent_A", std::move(first));
  testing::internal::CaptureStderr();
  map_.insert("agent_A", std::move(second));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("WARN  grpc::agent_senders_map] Received a NEW hello from krondel "
                        "agent_A. Replacing sender for this krondel."));
  EXPECT_TRUE(first_stream.try_receive()) << "queued items are still delivered";
  // The replacement released the first channel's only sender, so after its one queued item the
  // receiver reports Ended. The second channel is still open and only Empty.
  EXPECT_EQ(first_stream.try_receive().error(), common::ReceiveStatus::Ended);
  EXPECT_EQ(second_stream.try_receive().error(), common::ReceiveStatus::Empty);
}

TEST_F(AgentSendersMapTest, RemovingAnOldRegistrationLeavesANewerOneAlone) {
  auto [first, first_stream] = common::make_channel<OutboundItem>(20);
  auto [second, second_stream] = common::make_channel<OutboundItem>(20);
  const RegistrationId old_registration = map_.insert("agent_A", std::move(first));
  const RegistrationId new_registration = map_.insert("agent_A", std::move(second));
  // The second insert got a newer id, so the old id no longer matches and the entry survives.
  EXPECT_FALSE(map_.remove_registration("agent_A", old_registration));
  EXPECT_TRUE(map_.get("agent_A"));
  EXPECT_TRUE(map_.remove_registration("agent_A", new_registration));
  EXPECT_FALSE(map_.get("agent_A"));
  // Removing the entry released the channel's only sender, so its receiver sees Ended.
  EXPECT_EQ(second_stream.try_receive().error(), common::ReceiveStatus::Ended);
}

TEST_F(AgentSendersMapTest, EndsAConnectionOnlyWhileItIsStillRegistered) {
  auto [first, first_stream] = common::make_channel<OutboundItem>(20);
  auto [second, second_stream] = common::make_channel<OutboundItem>(20);
  std::vector<std::string> ended;
  map_.insert("agent_A", first, [&] { ended.push_back("first"); });
  // end_connection matches by channel, so a sender of another channel does nothing even under the
  // right name.
  map_.end_connection("agent_A", second);  // not the registered channel
  EXPECT_TRUE(ended.empty());
  map_.end_connection("agent_A", first);
  EXPECT_THAT(ended, testing::ElementsAre("first"));

  // Once replaced, the old channel's connection is no longer the map's to end.
  map_.insert("agent_A", second, [&] { ended.push_back("second"); });
  // first is no longer registered and agent_B has no entry, so neither call runs a callback.
  map_.end_connection("agent_A", first);
  map_.end_connection("agent_B", second);
  EXPECT_THAT(ended, testing::ElementsAre("first"));
  map_.end_connection("agent_A", second);
  EXPECT_THAT(ended, testing::ElementsAre("first", "second"));
}

TEST_F(AgentSendersMapTest, CopiesShareTheMap) {
  AgentSendersMap copy = map_;
  auto [sender, stream] = common::make_channel<OutboundItem>(20);
  copy.insert("agent_A", std::move(sender));
  EXPECT_TRUE(map_.get("agent_A"));
  map_.remove("agent_A");
  EXPECT_FALSE(copy.get("agent_A"));
}

}  // namespace
}  // namespace krondo::grpc_middleware
