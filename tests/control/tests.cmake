# Unit tests of src/control: requests handed straight to the handler, over
# the real MIB.
target_sources(unit_tests PRIVATE
  tests/control/actions_test.cc
  tests/control/control_fixture.cc
  tests/control/element_numbers_test.cc
  tests/control/event_routes_test.cc
  tests/control/route_words_test.cc
  tests/control/fault_routes_test.cc
  tests/control/json_test.cc
  tests/control/front_door_test.cc
  tests/control/http_server_test.cc
  tests/control/metrics_test.cc
  tests/control/objects_test.cc
  tests/control/router_test.cc
  tests/control/settings_test.cc
  tests/control/values_test.cc
  tests/control/view_routes_test.cc
)

# The control server's own threads (the front door and the workers), also
# labelled "threads" so that the ThreadSanitizer run takes them in.
gtest_discover_tests(unit_tests
  TEST_PREFIX "threads."
  TEST_FILTER "ControlServerTest.*"
  TEST_LIST control_server_threads_TESTS
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS threads)

# docs/control-api.yaml and README's route table against the route table, both ways.
add_executable(control_routes tests/control/print_routes.cc)
target_link_libraries(control_routes PRIVATE otnsim_core)
add_test(NAME control.openapi
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/openapi_test.py
                 $<TARGET_FILE:control_routes> ${CMAKE_CURRENT_SOURCE_DIR}/docs/control-api.yaml
                 ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set_tests_properties(control.openapi PROPERTIES LABELS control TIMEOUT 60)

# End to end, in a private network namespace with a veth pair (the token
# test binds the API to 10.254.0.1 there): the real agent, http.client,
# net-snmp's clients and promtool.
add_test(NAME control.e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/netns-run --veth python3
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/e2e_test.py $<TARGET_FILE:otnsim>
                 ${CMAKE_CURRENT_SOURCE_DIR}/docs/control-api.yaml)
set_tests_properties(control.e2e PROPERTIES LABELS "control;e2e" TIMEOUT 300)

# The front door against the real agent: hostile requests, slow clients,
# more connections than the cap (about 25 s: the agent's own deadlines).
add_test(NAME control.front_door
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/netns-run python3
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/front_door_test.py $<TARGET_FILE:otnsim>)
set_tests_properties(control.front_door PROPERTIES LABELS "control;e2e" TIMEOUT 300)

# A control storm (10,000 calls at 1,000 a second) during an SNMP load: no
# answer changes but those the calls asked for, no request is lost. Ten
# seconds and more: labelled slow.
add_test(NAME control.storm
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/netns-run python3
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/storm_test.py $<TARGET_FILE:otnsim>)
set_tests_properties(control.storm PROPERTIES LABELS "control;e2e;slow" TIMEOUT 300)

# Element indexes and numbers do not mix: the misuses of
# element_number_misuse.cc must not compile, and the right use must.
set(otnsim_misuse_command ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
    -I${CMAKE_CURRENT_SOURCE_DIR}/src ${HTTPLIB_CFLAGS}
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/element_number_misuse.cc)
add_test(NAME element_id.right_use_compiles COMMAND ${otnsim_misuse_command})
add_test(NAME element_id.index_as_number_refused
         COMMAND ${otnsim_misuse_command} -DOTNSIM_INDEX_AS_NUMBER)
add_test(NAME element_id.number_as_index_refused
         COMMAND ${otnsim_misuse_command} -DOTNSIM_NUMBER_AS_INDEX)
set_tests_properties(element_id.index_as_number_refused element_id.number_as_index_refused
                     PROPERTIES WILL_FAIL TRUE)
set_tests_properties(element_id.right_use_compiles element_id.index_as_number_refused
                     element_id.number_as_index_refused PROPERTIES LABELS control TIMEOUT 120)
