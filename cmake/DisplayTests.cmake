# Registers the GoogleTest cases of a test program that opens windows.
#
#   lumvex_display_tests(<target> [gtest_discover_tests arguments...])
#
# Such tests share the display, the Wine prefix and its one foreground window,
# and some read the screen's pixels: one of them runs at a time, beside any
# number of tests that open no window. Further arguments (TEST_SUFFIX,
# PROPERTIES such as TIMEOUT or ENVIRONMENT) go to gtest_discover_tests, so one
# program can be registered again, e.g. to run in another locale.
function(lumvex_display_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        ${arg_UNPARSED_ARGUMENTS}
        PROPERTIES RESOURCE_LOCK lumvex_display ${arg_PROPERTIES})
endfunction()
