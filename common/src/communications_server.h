#pragma once

// The communications middleware as the entry point sees it.

#include <expected>

#include "common/src/channel/channel.h"
#include "common/src/commands.h"
#include "common/src/communications_error.h"
#include "common/src/socket_address.h"

namespace krondo::common {

class CommunicationsServer {
 public:
  virtual ~CommunicationsServer() = default;

  // Serves on the address and forwards what arrives on `from_server` until the middleware
  // stops; returns then, with its error when it failed.
  virtual std::expected<void, CommunicationMiddlewareError> start(Receiver<FromServer> from_server,
                                                                  SocketAddress address) = 0;
};

}  // namespace krondo::common
