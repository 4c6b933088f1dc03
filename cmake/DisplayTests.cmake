# Registers the GoogleTest cases of a test program that opens windows.
#
#   lumvex_display_tests(<target> [gtest_discover_tests arguments...])
#
# Such tests share a display's pixels and a Wine server's one foreground
# window, so each needs a lane of its own: CTest hands out the lanes that
# scripts/setup.sh prepares (lumvex_test_lanes, resource lumvex_display), and
# without them scripts/wine-run runs these tests one at a time, beside any
# number of tests that open no window. Further arguments (TEST_SUFFIX,
# PROPERTIES such as TIMEOUT or ENVIRONMENT) go to gtest_discover_tests, so one
# program can be registered again, e.g. to run in another locale.
#
# A window test added by add_test takes the same test properties:
#   set_tests_properties(<name> PROPERTIES ${lumvex_display_test_properties} ...)
set(lumvex_display_test_properties
    RESOURCE_GROUPS lumvex_display:1 ENVIRONMENT_MODIFICATION LUMVEX_DISPLAY_TEST=set:1)

function(lumvex_display_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        ${arg_UNPARSED_ARGUMENTS}
        PROPERTIES ${lumvex_display_test_properties} ${arg_PROPERTIES})
endfunction()
