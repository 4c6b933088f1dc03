# Runs the integrator's example as its reader would: in a folder of its own
# beside the simulated Lumvex.dll. A resident card's read prints the fields in
# EXPECTED and leaves no photo; a photo that is no bitmap, or an earlier one
# that could not be deleted, is not passed off as the holder's; a read
# without a card fails with status 1 and deletes the photo all the same.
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

# The fields in EXPECTED, followed by the photo line `photo`.
function(check_card what photo)
    file(READ "${EXPECTED}" expected)
    string(REGEX REPLACE "photo: [^\n]*\n$" "${photo}\n" expected "${expected}")
    if(NOT out STREQUAL expected)
        message(FATAL_ERROR "${what}: status ${status}\nexpected:\n${expected}\ngot:\n${out}${err}")
    endif()
endfunction()

run_example(resident none)
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "a resident card's read: status ${status}\nexpected:\n${expected}\ngot:\n${out}${err}")
endif()
if(EXISTS "${WORK}/zp.bmp")
    message(FATAL_ERROR "the photo was left behind")
endif()

# The photo goes through the photo parser: a line of text is no photo.
run_example(resident textphoto)
check_card("a photo that is a line of text" "photo: none, or not a bitmap of a photo")
if(NOT status EQUAL 0 OR EXISTS "${WORK}/zp.bmp")
    message(FATAL_ERROR "a photo that is a line of text: status ${status}, or the file was left")
endif()

file(WRITE "${WORK}/zp.bmp" "an earlier holder's photo")
run_example(resident nocard)
if(NOT status EQUAL 1 OR NOT err MATCHES "^no card read\n" OR NOT out STREQUAL "")
    message(FATAL_ERROR "a read without a card: status ${status}, expected 1\nout: ${out}\nerr: ${err}")
endif()
if(EXISTS "${WORK}/zp.bmp")
    message(FATAL_ERROR "a read without a card left zp.bmp")
endif()

# An earlier holder's photo that cannot be deleted (read-only, which Wine
# keeps from deletion even for root), and a library that writes none: the
# leftover must not pass for this holder's photo.
file(WRITE "${WORK}/zp.bmp" "an earlier holder's photo")
file(CHMOD "${WORK}/zp.bmp" PERMISSIONS OWNER_READ)
run_example(resident nophoto)
file(CHMOD "${WORK}/zp.bmp" PERMISSIONS OWNER_READ OWNER_WRITE)
file(REMOVE "${WORK}/zp.bmp")
check_card("an earlier photo that could not be deleted"
           "photo: refused, an earlier zp.bmp could not be deleted")
if(NOT status EQUAL 2 OR NOT err MATCHES "zp.bmp could not be deleted")
    message(FATAL_ERROR "an earlier photo that could not be deleted: status ${status}, expected 2\nerr: ${err}")
endif()
message(STATUS "example: read a resident card, refused a text and an earlier photo as this one's, failed without a card, as expected")
