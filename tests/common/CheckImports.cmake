# Fails when BINARY imports any DLL outside the Windows system set, e.g. a
# compiler runtime that a bare Windows machine does not have.
# Usage: cmake -DOBJDUMP=<objdump> -DBINARY=<exe or dll> -P CheckImports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${BINARY}
    OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -p ${BINARY} failed (${result}): ${error}")
endif()

set(allowed
    advapi32 comctl32 comdlg32 gdi32 gdiplus imm32 kernel32 msvcrt mswsock ole32 oleaut32
    shell32 shlwapi ucrtbase user32 uxtheme version winmm ws2_32)

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
    message(FATAL_ERROR "${BINARY}: objdump shows no imported DLL at all; expected at least kernel32.dll")
endif()
set(foreign "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" name)
    string(REGEX REPLACE "\\.dll$" "" name "${name}")
    message(STATUS "imports ${dll}")
    if(name MATCHES "^api-ms-win-crt-")
        continue()
    endif()
    list(FIND allowed "${name}" index)
    if(index EQUAL -1)
        list(APPEND foreign "${dll}")
    endif()
endforeach()
if(foreign)
    message(FATAL_ERROR "${BINARY} imports non-system DLLs: ${foreign}; expected only: ${allowed} and api-ms-win-crt-*")
endif()
