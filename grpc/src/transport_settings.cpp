#include "grpc/src/transport_settings.h"

#include <grpcpp/resource_quota.h>

#include <climits>
#include <cstddef>

namespace krondo::grpc_middleware {
namespace {

// Room for many messages of the largest size in flight at once, far from what peers that keep
// to the limit need, and yet a bound on what one peer announcing a huge message can take.
constexpr std::size_t kConnectionsMemoryLimit = 256 * 1024 * 1024;

}  // namespace

void apply_transport_settings(::grpc::ServerBuilder& builder) {
  // A second server on the same address must fail, not share the port.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // Peers hold their streams open for the whole run: no keep-alive pings, no time-outs.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, INT_MAX);
  // Messages are neither compressed nor accepted compressed.
  builder.SetCompressionAlgorithmSupportStatus(GRPC_COMPRESS_DEFLATE, false);
  builder.SetCompressionAlgorithmSupportStatus(GRPC_COMPRESS_GZIP, false);
  // The size limit is checked by the connections, which answer OUT_OF_RANGE.
  builder.SetMaxReceiveMessageSize(-1);
  // gRPC receives a whole message before anyone can look at its size, and widens the stream's
  // flow-control window to whatever length the peer announces (up to 4 GiB). The quota bounds
  // the memory of all connections together; when a peer exhausts it, gRPC resets streams with
  // RESOURCE_EXHAUSTED instead of the process running out of memory.
  ::grpc::ResourceQuota quota("krondod-connections");
  quota.Resize(kConnectionsMemoryLimit);
  builder.SetResourceQuota(quota);
}

}  // namespace krondo::grpc_middleware
