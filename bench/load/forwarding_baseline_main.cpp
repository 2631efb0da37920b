// krondo_forwarding_baseline: the bare gRPC forwarding server that the load tool measures
// krondod against. Usage: krondo_forwarding_baseline --address HOST:PORT

#include <grpcpp/grpcpp.h>

#include <cstring>
#include <iostream>
#include <string>

#include "bench/load/forwarding_baseline.h"
#include "bench/load/open_file_limit.h"
#include "grpc/src/transport_settings.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--address") != 0) {
    std::cerr << "usage: " << argv[0] << " --address HOST:PORT\n";
    return 2;
  }
  const std::string address = argv[2];
  if (auto raised = krondo::load::raise_open_file_limit(); !raised) {
    std::cerr << "warning: " << raised.error() << '\n';
  }
  krondo::load::ForwardingHub hub;
  krondo::load::BaselineServices services(hub);
  ::grpc::ServerBuilder builder;
  // The transport settings of krondod, so that only the work behind it differs.
  krondo::grpc_middleware::apply_transport_settings(builder);
  builder.AddListeningPort(address, ::grpc::InsecureServerCredentials());
  services.register_with(builder);
  const std::unique_ptr<::grpc::Server> server = builder.BuildAndStart();
  if (!server) {
    std::cerr << "cannot listen on " << address << '\n';
    return 1;
  }
  std::cerr << "forwarding baseline listening on " << address << std::endl;
  server->Wait();
  return 0;
}
