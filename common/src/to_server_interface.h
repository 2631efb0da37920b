#pragma once

// How the middleware sends to the server core. Every operation builds one `ToServer` message,
// waits while the channel is full and fails only when the server core's receiver is gone.

#include <expected>
#include <string>
#include <vector>

#include "common/src/channel/channel.h"
#include "common/src/commands.h"

namespace krondo::common {

struct ToServerError {
  std::string text;

  // "ToServerError: '{text}'"
  std::string to_string() const { return "ToServerError: '" + text + "'"; }
};

class ToServerInterface {
 public:
  using Result = std::expected<void, ToServerError>;

  virtual ~ToServerInterface() = default;

  virtual Result agent_hello(std::string agent_name) = 0;
  virtual Result agent_load_status(AgentLoadStatus status) = 0;
  virtual Result agent_gone(std::string agent_name) = 0;
  virtual Result update_state(std::string request_id, CompleteState state,
                              std::vector<std::string> update_mask) = 0;
  virtual Result update_workload_state(std::vector<WorkloadState> workload_states) = 0;
  virtual Result request_complete_state(std::string request_id,
                                        std::vector<std::string> field_mask) = 0;
};

// The interface on the to-server channel. Copies share the channel.
class ToServerChannel final : public ToServerInterface {
 public:
  explicit ToServerChannel(Sender<ToServer> sender) : sender_(std::move(sender)) {}

  Result agent_hello(std::string agent_name) override;
  Result agent_load_status(AgentLoadStatus status) override;
  Result agent_gone(std::string agent_name) override;
  Result update_state(std::string request_id, CompleteState state,
                      std::vector<std::string> update_mask) override;
  Result update_workload_state(std::vector<WorkloadState> workload_states) override;
  Result request_complete_state(std::string request_id,
                                std::vector<std::string> field_mask) override;

 private:
  Result send(ToServer message);

  Sender<ToServer> sender_;
};

}  // namespace krondo::common
