#pragma once

// Test helper: the gRPC middleware serving on a free loopback port, with the test in the server
// core's seat: it reads what reaches the core and sends what the core would send.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <future>
#include <memory>
#include <optional>

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "common/src/socket_address.h"
#include "grpc/src/server.h"

namespace krondo::grpc_middleware::testing {

class RunningMiddleware {
 public:
  using Result = std::expected<void, common::CommunicationMiddlewareError>;

  // Starts the middleware (with mutual TLS when `tls` is given) and waits until it listens.
  explicit RunningMiddleware(std::optional<TLSConfig> tls) {
    auto [to_server_sender, to_server_receiver] = common::make_channel<common::ToServer>(20);
    auto [from_server_sender, from_server_receiver] = common::make_channel<common::FromServer>(20);
    to_server_.emplace(std::move(to_server_receiver));
    from_server_.emplace(std::move(from_server_sender));
    server_ = std::make_unique<GRPCCommunicationsServer>(std::move(to_server_sender),
                                                         std::move(tls));
    std::promise<int> port;
    auto port_future = port.get_future();
    server_->on_listening([&port](int chosen) { port.set_value(chosen); });
    result_ = std::async(std::launch::async,
                         [this, receiver = std::move(from_server_receiver)]() mutable {
                           return server_->start(std::move(receiver),
                                                 *common::SocketAddress::parse("127.0.0.1:0"));
                         });
    if (port_future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the middleware does not listen";
      std::abort();
    }
    port_ = port_future.get();
  }

  // The server core's side goes away: the forwarder ends, and with it the middleware.
  ~RunningMiddleware() {
    from_server_.reset();
    if (result_.valid()) result_.wait();
  }

  RunningMiddleware(const RunningMiddleware&) = delete;
  RunningMiddleware& operator=(const RunningMiddleware&) = delete;

  int port() const { return port_; }

  // The next message for the server core, or nothing when its channel ended. A message that
  // does not come within `wait` fails the test and ends the test program: a blocked read could
  // not be abandoned otherwise.
  std::optional<common::ToServer> next_to_server(
      std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    auto message = std::async(std::launch::async, [this] { return to_server_->receive(); });
    if (message.wait_for(wait) != std::future_status::ready) {
      ADD_FAILURE() << "no message reached the server core";
      std::abort();
    }
    return message.get();
  }

  bool send_from_server(common::FromServer message) {
    return from_server_->send(std::move(message)).has_value();
  }

  // Drops the server core's side and returns how the middleware ended, waiting at most 10 s.
  std::optional<Result> end_server_core() {
    from_server_.reset();
    if (result_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return std::nullopt;
    }
    return result_.get();
  }

 private:
  std::optional<common::Receiver<common::ToServer>> to_server_;
  std::optional<common::Sender<common::FromServer>> from_server_;
  std::unique_ptr<GRPCCommunicationsServer> server_;
  std::future<Result> result_;
  int port_ = 0;
};

}  // namespace krondo::grpc_middleware::testing
