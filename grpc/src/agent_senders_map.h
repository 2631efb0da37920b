#pragma once

// The registry of open connections: connection name (an agent's name, or a client connection's
// generated name) to the sending end of that connection's outbound channel.
//
// Thread-safe. The lock is held only for one map operation; senders are copied out before use,
// and a replaced or removed sender is released after the lock is let go, since releasing the
// last sender of a channel wakes its reader.

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/src/channel/channel.h"

namespace krondo::grpc_middleware {

// One item of a connection's response stream: a serialized wire FromServer message, or the
// status that ends the call.
using OutboundItem = std::variant<::grpc::ByteBuffer, ::grpc::Status>;
using OutboundSender = common::Sender<OutboundItem>;

// Identifies one registration, so that a connection that ends removes only its own entry and
// not a newer one made under the same name.
using RegistrationId = std::uint64_t;

class AgentSendersMap {
 public:
  // A handle to a new, empty map. Copies of the handle share the map.
  AgentSendersMap();

  std::optional<OutboundSender> get(std::string_view name) const;

  // Stores the sender under the name, replacing (and releasing) any sender stored there.
  // `end_connection` ends the connection behind the sender; see end_connection below.
  RegistrationId insert(std::string name, OutboundSender sender,
                        std::function<void()> end_connection = {});

  // Ends the connection registered under the name, if its entry still holds `sender`'s channel
  // (a connection that stopped taking its messages; a newer one under the name stays).
  void end_connection(std::string_view name, const OutboundSender& sender);

  // Drops the entry if present.
  void remove(std::string_view name);

  // Drops the entry only if it is still the one `registration` made; returns whether it did.
  bool remove_registration(std::string_view name, RegistrationId registration);

  // Every connection name present now; the order carries no meaning.
  std::vector<std::string> get_all_agent_names() const;

 private:
  struct Entry {
    OutboundSender sender;
    RegistrationId registration;
    std::function<void()> end_connection;
  };
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  struct Shared {
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> entries;  // by mutex
    RegistrationId next_registration = 1;                                         // by mutex
  };

  std::shared_ptr<Shared> shared_;
};

}  // namespace krondo::grpc_middleware
