#pragma once

// The YAML form of the control-API complete state: the tree on which query field masks pick
// their paths. It differs from the manifest form of the state records: enumerations are
// integers, unset fields are null, the `dependencies`, `tags` and `configs` wrappers of a
// workload stand flattened in the workload mapping, `files` wraps its list in a mapping with the
// key `files`, a oneof is a mapping with one key, and an execution state carries its kind as a
// key whose value is the substate number. Config values take their natural YAML form.

#include "krondix_base.pb.h"
#include "yaml/src/error.h"
#include "yaml/src/value.h"

namespace krondo::api {

// Never fails. Keys of protobuf maps come in the maps' iteration order.
yaml::Value complete_state_to_yaml(const krondix_base::CompleteState& state);

// Reads a tree of the form above. Keys a mapping does not define are ignored; fields with
// presence may be missing or null (not set). A flattened wrapper that cannot be read is left
// not set rather than failing. The errors are the reader's messages (wrong type, missing
// required key, unknown oneof key) and those of the config value conversion.
yaml::Result<krondix_base::CompleteState> complete_state_from_yaml(const yaml::Value& value);

}  // namespace krondo::api
