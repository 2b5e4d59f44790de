# otnsim_discover_tests(TARGET PREFIX LABEL TIMEOUT SLOW)
#
# Registers the GoogleTest tests of TARGET with CTest, named PREFIX + the
# test's name, labelled LABEL, with TIMEOUT seconds each. The tests that the
# gtest filter SLOW matches (they take several seconds or more) are also
# labelled "slow", which scripts/test leaves out unless --all.
function(otnsim_discover_tests target prefix label timeout slow)
  gtest_discover_tests(${target}
    TEST_PREFIX "${prefix}"
    TEST_FILTER "-${slow}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout} LABELS ${label})
  gtest_discover_tests(${target}
    TEST_PREFIX "${prefix}"
    TEST_FILTER "${slow}"
    TEST_LIST ${target}_SLOW_TESTS
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout})
  # Two labels make a list, which does not survive PROPERTIES (the build
  # step that lists the tests gets it flattened); CTest sets them once it
  # has read the tests listed above.
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_slow_labels.cmake)
  file(WRITE ${file}
    "foreach(name IN LISTS ${target}_SLOW_TESTS)\n"
    "  set_tests_properties(\"\${name}\" PROPERTIES LABELS \"${label};slow\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
