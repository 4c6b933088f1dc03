# Test code is built for a quick build, not for speed. Most of a test file's
# compile time goes to parsing GoogleTest's header and, on Windows, the API's,
# to what the test macros instantiate, and to optimising it. So the headers are
# parsed once, into one precompiled header that every test program shares; a
# program's test files are compiled together, eight to a unit, so that what
# they instantiate alike is compiled once; and test code and GoogleTest are
# not optimised. The product's own targets keep the build's flags.
#
#   lumvex_test_code(<target>...)
#
# Files compiled together share one scope: two files of a program may not both
# define a name of the same signature, even in an unnamed namespace, and a test
# fixture in an unnamed namespace keeps its tests in there too.
#
# The precompiled header is built by a target of its own, which needs a
# source: an empty one, written into the build folder. The header serves only
# code compiled with the flags it was made with, so the reusing targets take
# the same.
set(lumvex_test_options -O0)
target_compile_options(gtest PRIVATE ${lumvex_test_options})
target_compile_options(gtest_main PRIVATE ${lumvex_test_options})

set(test_headers_source ${CMAKE_BINARY_DIR}/test_headers.cpp)
file(CONFIGURE OUTPUT ${test_headers_source} CONTENT "")
add_library(test_headers OBJECT ${test_headers_source})
target_link_libraries(test_headers PRIVATE GTest::gtest)
target_compile_options(test_headers PRIVATE ${lumvex_test_options})
target_precompile_headers(test_headers PRIVATE
    <gtest/gtest.h> <string> <vector> $<$<PLATFORM_ID:Windows>:<windows.h$<ANGLE-R>>)

function(lumvex_test_code)
    foreach(target IN LISTS ARGN)
        target_precompile_headers(${target} REUSE_FROM test_headers)
        target_compile_options(${target} PRIVATE ${lumvex_test_options})
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endforeach()
endfunction()
