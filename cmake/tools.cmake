# The load generator, otnsim-load. It carries its own SNMP message code
# (tools/load/wire.*), independent of the agent's codec.
find_package(Threads REQUIRED)
add_library(otnsim_load STATIC
  tools/load/wire.cc
  tools/load/driver.cc
  tools/load/targets.cc
)
target_include_directories(otnsim_load PUBLIC tools)
add_executable(otnsim-load tools/load/main.cc)
target_link_libraries(otnsim-load PRIVATE otnsim_load Threads::Threads)

# Its unit tests join unit_tests, which is defined after this file is read.
function(otnsim_add_load_tests)
  if(TARGET unit_tests)
    target_sources(unit_tests PRIVATE tools/load/wire_test.cc tools/load/targets_test.cc
                                      tools/load/driver_test.cc)
    target_link_libraries(unit_tests PRIVATE otnsim_load)
    # End to end: the tool against three agents on 127.0.0.2 to 127.0.0.4.
    add_test(NAME load.targets
             COMMAND bash ${PROJECT_SOURCE_DIR}/tools/load/targets_test.sh
                     $<TARGET_FILE:otnsim-load> $<TARGET_FILE:otnsim>)
    set_tests_properties(load.targets PROPERTIES LABELS e2e TIMEOUT 120)
  endif()
endfunction()
cmake_language(DEFER CALL otnsim_add_load_tests)
