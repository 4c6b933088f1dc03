# Runs the integrator's example as its reader would: in a folder of its own
# beside the simulated Lumvex.dll. A resident card's read prints the fields in
# EXPECTED and leaves no photo; a read without a card fails with status 1.
#   cmake -DEXAMPLE=... -DLIBRARY=... -DWINE_RUN=... -DWORK=... -DEXPECTED=... -P RunExample.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLE}" "${LIBRARY}" DESTINATION "${WORK}")
get_filename_component(exe "${EXAMPLE}" NAME)
unset(ENV{LUMVEX_SIM_CONTROL})
unset(ENV{LUMVEX_SIM_LOG})
unset(ENV{LUMVEX_SIM_DELAY})

function(run_example card fault)
    set(ENV{LUMVEX_SIM_CARD} ${card})
    set(ENV{LUMVEX_SIM_FAULT} ${fault})
    execute_process(COMMAND "${WINE_RUN}" "${WORK}/${exe}" WORKING_DIRECTORY "${WORK}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(status "${status}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

run_example(resident none)
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "a resident card's read: status ${status}\nexpected:\n${expected}\ngot:\n${out}${err}")
endif()
if(EXISTS "${WORK}/zp.bmp")
    message(FATAL_ERROR "the photo was left behind")
endif()

run_example(resident nocard)
if(NOT status EQUAL 1 OR NOT err MATCHES "^no card read\n" OR NOT out STREQUAL "")
    message(FATAL_ERROR "a read without a card: status ${status}, expected 1\nout: ${out}\nerr: ${err}")
endif()
message(STATUS "example: read a resident card, then failed without a card, as expected")
