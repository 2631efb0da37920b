#pragma once

// Workloads in the form the connection protocol sends them to agents.

#include "common/src/objects/workload_spec.h"
#include "grpc_api.pb.h"

namespace krondo::grpc_conversion {

// The access rules are left out when the workload has none.
grpc_api::AddedWorkload to_added_workload(common::WorkloadSpec workload);
grpc_api::DeletedWorkload to_deleted_workload(common::DeletedWorkload workload);

}  // namespace krondo::grpc_conversion
