/*
 * Checks the load message helpers. A tag must survive forwarding over the whole uint64 range.
 * Untagged or malformed states must never read as tags. The two workload variants must keep every
 * agent and differ in every runtime config. An update request must carry its mask only when asked
 * for one.
 */
#include "bench/load/load_messages.h"

#include <gtest/gtest.h>

namespace krondo::load {
namespace {

// Copies a report into a server message the way the forwarding baseline passes state reports on.
grpc_api::FromServer forwarded(const grpc_api::ToServer& report) {
  grpc_api::FromServer message;
  *message.mutable_update_workload_state() = report.update_workload_state();
  return message;
}

TEST(ReportTag, AForwardedReportCarriesItsTag) {
  EXPECT_EQ(report_tag(forwarded(tagged_report("agent_A", 0))), 0u);
  // 18446744073709551615 is the largest uint64, so the parse must reach it without overflowing.
  EXPECT_EQ(report_tag(forwarded(tagged_report("agent_A", 18446744073709551615u))),
            18446744073709551615u);
}

TEST(ReportTag, OtherStatesAreNotCounted) {
  // States the server sends on its own (a new agent's initial states, a gone agent's
  // workloads) must never count as deliveries of a measured report.
  grpc_api::FromServer message;
  EXPECT_EQ(report_tag(message), std::nullopt);
  message.mutable_update_workload_state();
  EXPECT_EQ(report_tag(message), std::nullopt);
  auto* state = message.mutable_update_workload_state()->add_workload_states();
  // Each text fails a different check: "" and "load" lack the prefix with its space, "load " has
  // no digits, "load 12x" has trailing text, "load -1" has a sign and "other 12" has another
  // prefix.
  for (const char* info : {"", "load", "load ", "load 12x", "load -1", "other 12"}) {
    state->mutable_execution_state()->set_additional_info(info);
    EXPECT_EQ(report_tag(message), std::nullopt) << info;
  }
  message.mutable_server_hello();
  EXPECT_EQ(report_tag(message), std::nullopt);
}

TEST(WorkloadState, TheTwoVariantsDifferInEveryWorkloadOnTheSameAgents) {
  const auto a = workload_state(25, 10, 'a');
  const auto b = workload_state(25, 10, 'b');
  ASSERT_EQ(a.workloads().workloads_size(), 25);
  ASSERT_EQ(b.workloads().workloads_size(), 25);
  for (const auto& [name, workload] : a.workloads().workloads()) {
    const auto& other = b.workloads().workloads().at(name);
    EXPECT_EQ(workload.agent(), other.agent());
    EXPECT_NE(workload.runtime_config(), other.runtime_config()) << name;
  }
  // 13 % 10 = 3, so w0013 must run on load_agent_3.
  EXPECT_EQ(a.workloads().workloads().at("w0013").agent(), workload_agent_name(3));
}

TEST(ReplaceWorkloadsRequest, NamesTheWorkloadsOrNothingInTheMask) {
  // Two workloads on one agent are enough to check the mask and the carried state.
  const auto state = workload_state(2, 1, 'a');
  const auto masked = replace_workloads_request("r1", state, true);
  EXPECT_EQ(masked.request().request_id(), "r1");
  ASSERT_EQ(masked.request().update_state_request().update_mask_size(), 1);
  EXPECT_EQ(masked.request().update_state_request().update_mask(0), "desiredState.workloads");
  EXPECT_EQ(masked.request()
                .update_state_request()
                .new_state()
                .desired_state()
                .workloads()
                .workloads_size(),
            2);
  // An unmasked request must have zero mask entries, not an empty one.
  EXPECT_EQ(replace_workloads_request("r2", state, false)
                .request()
                .update_state_request()
                .update_mask_size(),
            0);
}

}  // namespace
}  // namespace krondo::load
