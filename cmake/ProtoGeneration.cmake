# Generates C++ code from the schemas in proto/ at build time. Nothing generated is committed.
# Every generated header lands in ${KRONDO_PROTO_OUT}, which is the include root for them:
# code includes "krondix_base.pb.h" or "grpc_api.grpc.pb.h".

set(KRONDO_PROTO_OUT ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KRONDO_PROTO_OUT})
find_program(KRONDO_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

# krondo_generate_proto(<out_var> <schema name> [GRPC])
# Sets <out_var> to the list of generated sources of proto/<schema name>.proto.
function(krondo_generate_proto out_var schema)
  cmake_parse_arguments(ARG "GRPC" "" "" ${ARGN})
  set(proto_file ${PROJECT_SOURCE_DIR}/proto/${schema}.proto)
  set(outputs ${KRONDO_PROTO_OUT}/${schema}.pb.cc ${KRONDO_PROTO_OUT}/${schema}.pb.h)
  set(arguments --proto_path=${PROJECT_SOURCE_DIR}/proto --cpp_out=${KRONDO_PROTO_OUT})
  if(ARG_GRPC)
    list(APPEND outputs ${KRONDO_PROTO_OUT}/${schema}.grpc.pb.cc ${KRONDO_PROTO_OUT}/${schema}.grpc.pb.h)
    list(APPEND arguments --grpc_out=${KRONDO_PROTO_OUT}
         --plugin=protoc-gen-grpc=${KRONDO_GRPC_CPP_PLUGIN})
  endif()
  file(GLOB all_schemas ${PROJECT_SOURCE_DIR}/proto/*.proto)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND protobuf::protoc ${arguments} ${proto_file}
    DEPENDS ${all_schemas} ${KRONDO_GRPC_CPP_PLUGIN}
    COMMENT "Generating C++ code from ${schema}.proto"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
