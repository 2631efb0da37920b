#pragma once

// How the server core sends to the middleware. Every operation builds one `FromServer` message,
// waits while the channel is full and fails only when the middleware's receiver is gone.
// `UpdateWorkload` has no operation: the server core sends it on the channel directly.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "krondix_base.pb.h"

namespace krondo::common {

struct FromServerInterfaceError {
  std::string text;

  // "FromServerInterfaceError: '{text}'"
  std::string to_string() const { return "FromServerInterfaceError: '" + text + "'"; }
};

class FromServerInterface {
 public:
  using Result = std::expected<void, FromServerInterfaceError>;

  virtual ~FromServerInterface() = default;

  virtual Result server_hello(std::optional<std::string> agent_name,
                              std::vector<WorkloadSpec> added_workloads) = 0;
  virtual Result update_workload_state(std::vector<WorkloadState> workload_states) = 0;
  virtual Result complete_state(std::string request_id,
                                krondix_base::CompleteState complete_state) = 0;
  virtual Result update_state_success(std::string request_id,
                                      std::vector<std::string> added_workloads,
                                      std::vector<std::string> deleted_workloads) = 0;
  virtual Result error(std::string request_id, std::string message) = 0;
};

// The interface on the from-server channel.
class FromServerChannel final : public FromServerInterface {
 public:
  explicit FromServerChannel(Sender<FromServer> sender) : sender_(std::move(sender)) {}

  Result server_hello(std::optional<std::string> agent_name,
                      std::vector<WorkloadSpec> added_workloads) override;
  Result update_workload_state(std::vector<WorkloadState> workload_states) override;
  Result complete_state(std::string request_id,
                        krondix_base::CompleteState complete_state) override;
  Result update_state_success(std::string request_id, std::vector<std::string> added_workloads,
                              std::vector<std::string> deleted_workloads) override;
  Result error(std::string request_id, std::string message) override;

  // For messages without an operation of their own (`UpdateWorkload`).
  Result send(FromServer message);

 private:
  Sender<FromServer> sender_;
};

}  // namespace krondo::common
