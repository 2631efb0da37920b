#pragma once

// The bare transport that krondod is compared with: the same two streaming services on gRPC's
// callback API, an empty ServerHello for every agent, every state report forwarded by one
// thread to every other stream, and every update request answered at once with an empty
// success. It keeps no state and hands out no workloads.

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "grpc_api.grpc.pb.h"

namespace krondo::load {

class BaselineStream;

// The streams that said hello, and the thread that forwards state reports to them.
class ForwardingHub {
 public:
  ForwardingHub();
  ForwardingHub(const ForwardingHub&) = delete;
  ForwardingHub& operator=(const ForwardingHub&) = delete;
  ~ForwardingHub();

  void add(BaselineStream* stream);
  void remove(BaselineStream* stream);
  // Queues `message` for every stream but `from`; never blocks.
  void forward(const BaselineStream* from, ::grpc::ByteBuffer message);

 private:
  struct Item {
    const BaselineStream* from;
    ::grpc::ByteBuffer message;
  };
  void run();

  std::mutex streams_mutex_;
  std::set<BaselineStream*> streams_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Item> queue_;
  bool stopping_ = false;
  std::thread forwarder_;
};

// One peer's stream; deletes itself when gRPC is done with it.
class BaselineStream final
    : public ::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer> {
 public:
  BaselineStream(ForwardingHub& hub, bool agent);

  // Queues a message for this peer; dropped once the stream ends.
  void send(::grpc::ByteBuffer message);

  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnDone() override;

 private:
  void handle(grpc_api::ToServer message);
  bool finish_locked();

  ForwardingHub& hub_;
  const bool agent_;
  bool greeted_ = false;
  ::grpc::ByteBuffer incoming_;

  std::mutex mutex_;
  std::deque<::grpc::ByteBuffer> outgoing_;
  bool writing_ = false;
  bool read_ended_ = false;
  bool finished_ = false;
};

class BaselineServices final {
 public:
  explicit BaselineServices(ForwardingHub& hub);
  void register_with(::grpc::ServerBuilder& builder);

 private:
  class Agents final : public grpc_api::AgentConnection::WithRawCallbackMethod_ConnectAgent<
                           grpc_api::AgentConnection::Service> {
   public:
    explicit Agents(ForwardingHub& hub) : hub_(hub) {}
    ::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>* ConnectAgent(
        ::grpc::CallbackServerContext*) override {
      return new BaselineStream(hub_, true);
    }

   private:
    ForwardingHub& hub_;
  };
  class Clients final : public grpc_api::CliConnection::WithRawCallbackMethod_ConnectCli<
                            grpc_api::CliConnection::Service> {
   public:
    explicit Clients(ForwardingHub& hub) : hub_(hub) {}
    ::grpc::ServerBidiReactor<::grpc::ByteBuffer, ::grpc::ByteBuffer>* ConnectCli(
        ::grpc::CallbackServerContext*) override {
      return new BaselineStream(hub_, false);
    }

   private:
    ForwardingHub& hub_;
  };

  Agents agents_;
  Clients clients_;
};

}  // namespace krondo::load
