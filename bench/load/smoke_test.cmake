# Runs the load tool's quick mode; passes when it ends with status 0 and printed its table.
execute_process(COMMAND ${LOAD_TOOL} --quick
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "krondo_load --quick ended with ${status}:\n${errors}")
endif()
foreach(row "report -> last delivery, N=3" "update of 20 workloads -> response"
            "resident memory per idle agent")
  string(FIND "${output}" "${row}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the table has no row '${row}'")
  endif()
endforeach()
