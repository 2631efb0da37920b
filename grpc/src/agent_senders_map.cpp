/*
 * Every handle points at one Shared block, whose mutex guards the name-to-entry map and the
 * registration counter. Replaced or removed entries are moved into locals, so the old sender is
 * destroyed only after the lock is released. End callbacks are copied out and run unlocked, so
 * code they trigger can call back into the map.
 */
#include "grpc/src/agent_senders_map.h"

#include "common/src/logging/log.h"

namespace krondo::grpc_middleware {
namespace {

constexpr std::string_view kTarget = "grpc::agent_senders_map";

}  // namespace

AgentSendersMap::AgentSendersMap() : shared_(std::make_shared<Shared>()) {}

std::optional<OutboundSender> AgentSendersMap::get(std::string_view name) const {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->entries.find(name);
  if (it == shared_->entries.end()) return std::nullopt;
  return it->second.sender;
}

RegistrationId AgentSendersMap::insert(std::string name, OutboundSender sender,
                                       std::function<void()> end_connection) {
  std::optional<Entry> replaced;
  RegistrationId registration = 0;
  {
    std::lock_guard lock(shared_->mutex);
    // Ids start at 1 and grow on every insert, replacements included, so a replaced connection's
    // id never matches the newer entry.
    registration = shared_->next_registration++;
    if (const auto it = shared_->entries.find(name); it != shared_->entries.end()) {
      // Moving the old entry out lets it be destroyed at the end of the function, after the lock
      // scope has closed.
      replaced.emplace(std::move(it->second));
      it->second = Entry{std::move(sender), registration, std::move(end_connection)};
    } else {
      shared_->entries.emplace(name,
                               Entry{std::move(sender), registration, std::move(end_connection)});
    }
  }
  if (replaced) {
    log::warn(kTarget, "Received a NEW hello from krondel {}. Replacing sender for this krondel.",
              name);
  } else {
    log::trace(kTarget, "Successfully added a new krondel sender.");
  }
  return registration;
}

void AgentSendersMap::end_connection(std::string_view name, const OutboundSender& sender) {
  std::function<void()> end;
  {
    std::lock_guard lock(shared_->mutex);
    const auto it = shared_->entries.find(name);
    // Comparing channels rather than names keeps a stale sender from ending the newer connection
    // registered under the same name.
    if (it == shared_->entries.end() || !it->second.sender.same_channel(sender)) return;
    end = it->second.end_connection;
  }
  // Ending a connection runs gRPC code, which may call back into the map.
  if (end) end();
}

void AgentSendersMap::remove(std::string_view name) {
  std::optional<Entry> removed;
  std::lock_guard lock(shared_->mutex);
  if (const auto it = shared_->entries.find(name); it != shared_->entries.end()) {
    removed.emplace(std::move(it->second));
    shared_->entries.erase(it);
  }
  // `removed` is declared before the lock, so it is released after the lock is let go.
}

bool AgentSendersMap::remove_registration(std::string_view name, RegistrationId registration) {
  std::optional<Entry> removed;
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->entries.find(name);
  // A different id means a newer insert took the name. The entry stays, and false tells the caller
  // it no longer owns it.
  if (it == shared_->entries.end() || it->second.registration != registration) return false;
  removed.emplace(std::move(it->second));
  shared_->entries.erase(it);
  return true;
}

std::vector<std::string> AgentSendersMap::get_all_agent_names() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<std::string> names;
  names.reserve(shared_->entries.size());
  for (const auto& [name, entry] : shared_->entries) names.push_back(name);
  return names;
}

}  // namespace krondo::grpc_middleware
