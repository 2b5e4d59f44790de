# otnsim_discover_tests(TARGET PREFIX LABEL TIMEOUT SLOW [ENVIRONMENT...])
#
# Registers the GoogleTest tests of TARGET with CTest, named PREFIX + the
# test's name, labelled LABEL, with TIMEOUT seconds each. The tests that the
# gtest filter SLOW matches (they take several seconds or more) are also
# labelled "slow", which scripts/test leaves out unless --all. Any further
# arguments ("NAME=value") make up the environment of every test of the
# registration, so one TARGET can be registered twice under two prefixes
# that run it two ways.
function(otnsim_discover_tests target prefix label timeout slow)
  string(MAKE_C_IDENTIFIER "${target}_${prefix}" lists)
  gtest_discover_tests(${target}
    TEST_PREFIX "${prefix}"
    TEST_FILTER "-${slow}"
    TEST_LIST ${lists}_TESTS
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout} LABELS ${label})
  gtest_discover_tests(${target}
    TEST_PREFIX "${prefix}"
    TEST_FILTER "${slow}"
    TEST_LIST ${lists}_SLOW_TESTS
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout})
  # Two labels (or two variables) make a list, which does not survive
  # PROPERTIES (the build step that lists the tests gets it flattened);
  # CTest sets them once it has read the tests listed above.
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${lists}_properties.cmake)
  string(CONCAT text
    "foreach(name IN LISTS ${lists}_SLOW_TESTS)\n"
    "  set_tests_properties(\"\${name}\" PROPERTIES LABELS \"${label};slow\")\n"
    "endforeach()\n")
  if(ARGN)
    string(APPEND text
      "foreach(name IN LISTS ${lists}_TESTS ${lists}_SLOW_TESTS)\n"
      "  set_tests_properties(\"\${name}\" PROPERTIES ENVIRONMENT \"${ARGN}\")\n"
      "endforeach()\n")
  endif()
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
