/*
 * Checks the channel-backed interfaces. Messages must arrive in the order they were sent and
 * format as expected. Once the receiver is destroyed, every send must fail with the wrapped text
 * "channel closed".
 */
#include <gtest/gtest.h>

#include "common/src/from_server_interface.h"
#include "common/src/to_server_interface.h"

namespace krondo::common {
namespace {

TEST(ToServerChannelTest, SendsMessagesInOrder) {
  // A capacity of 20 lets both sends finish without blocking even though nothing receives until
  // afterwards.
  auto [sender, receiver] = make_channel<ToServer>(20);
  ToServerChannel to_server(std::move(sender));
  ASSERT_TRUE(to_server.agent_hello("A").has_value());
  // The empty brace argument is an empty field mask, which should arrive unchanged as an empty
  // `field_mask`.
  ASSERT_TRUE(to_server.request_complete_state("cli@1", {}).has_value());
  auto first = receiver.receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<AgentHello>(*first).agent_name, "A");
  auto second = receiver.receive();
  ASSERT_TRUE(second.has_value());
  const Request& request = std::get<Request>(*second);
  EXPECT_EQ(request.request_id, "cli@1");
  EXPECT_TRUE(std::get<CompleteStateRequest>(request.request_content).field_mask.empty());
  EXPECT_EQ(fmt::format("{}", *second),
            "Request { request_id: \"cli@1\", request_content: CompleteStateRequest { "
            "field_mask: [] } }");
}

TEST(ToServerChannelTest, FailsWithChannelClosedOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_channel<ToServer>(20);
  ToServerChannel to_server(std::move(sender));
  { auto dropped = std::move(receiver); }
  auto sent = to_server.agent_gone("A");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().to_string(), "ToServerError: 'channel closed'");
  // After the first failure, a later send of a different kind fails as well.
  EXPECT_FALSE(to_server.update_state("id", CompleteState{}, {}).has_value());
}

TEST(FromServerChannelTest, BuildsResponsesAndFailsWhenClosed) {
  auto [sender, receiver] = make_channel<FromServer>(20);
  FromServerChannel from_server(std::move(sender));
  ASSERT_TRUE(from_server.error("cli@7", "Update rejected").has_value());
  auto message = receiver.receive();
  ASSERT_TRUE(message.has_value());
  const auto& response = std::get<krondix_base::Response>(*message);
  EXPECT_EQ(response.request_id(), "cli@7");
  EXPECT_EQ(response.error().message(), "Update rejected");
  { auto dropped = std::move(receiver); }
  auto sent = from_server.server_hello(std::nullopt, {});
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().to_string(), "FromServerInterfaceError: 'channel closed'");
}

}  // namespace
}  // namespace krondo::common
