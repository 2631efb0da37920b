// Linked into test programs that use gRPC: keeps the library initialized for the whole run and
// shuts it down synchronously at the end. When the last gRPC object goes away on its own, gRPC
// finishes its clean-up on a background thread, which may still be running when the leak
// checker inspects memory at exit and then reports objects it is about to free.

#include <grpc/grpc.h>
#include <gtest/gtest.h>

namespace {

class GrpcLibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { grpc_init(); }
  void TearDown() override { grpc_shutdown_blocking(); }
};

[[maybe_unused]] const ::testing::Environment* const kGrpcLibrary =
    ::testing::AddGlobalTestEnvironment(new GrpcLibraryEnvironment);

}  // namespace
