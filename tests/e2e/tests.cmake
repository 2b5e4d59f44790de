# End-to-end tests: the real binary over loopback UDP, with net-snmp's
# command-line clients and a raw client built on the project's codec.
add_executable(e2e_tests
  ${CMAKE_CURRENT_LIST_DIR}/e2e_main.cc
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cc
  ${CMAKE_CURRENT_LIST_DIR}/udp_socket.cc
  ${CMAKE_CURRENT_LIST_DIR}/udp6_peer.cc
  ${CMAKE_CURRENT_LIST_DIR}/snmp_message.cc
  ${CMAKE_CURRENT_LIST_DIR}/net_snmp.cc
  ${CMAKE_CURRENT_LIST_DIR}/agent_fixture.cc
  ${CMAKE_CURRENT_LIST_DIR}/broadcast_probe.cc
  ${CMAKE_CURRENT_LIST_DIR}/broadcast_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/compliance_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_probe.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/console_backpressure_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/console_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/environment_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/counters_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/faults_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/ipv6_probe.cc
  ${CMAKE_CURRENT_LIST_DIR}/ipv6_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/memory_limit_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/notification_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/system_group_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/port_inventory_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/port_conflict_test.cc
)
# The events' tests drive the control API (and read its JSON).
if(OTNSIM_CONTROL_API)
  target_sources(e2e_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/events_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/alarm_coherence_test.cc)
endif()
target_link_libraries(e2e_tests PRIVATE otnsim_core GTest::gtest)
target_compile_definitions(e2e_tests PRIVATE
  OTNSIM_AGENT_PATH="$<TARGET_FILE:otnsim>"
  OTNSIM_NETNS_RUN="${CMAKE_CURRENT_LIST_DIR}/netns-run")
add_dependencies(e2e_tests otnsim)
# Every test starts its own agent on a free port, so they run in parallel
# with each other and with the unit tests. The counters test listens a
# moment after each of its many datagrams for what should not come (about
# 8 s in all): it is also labelled slow.
set(OTNSIM_E2E_SLOW "CountersTest.EveryDatagramIsCountedAndOnlyAcceptedOnesAnswered")
otnsim_discover_tests(e2e_tests "e2e." e2e 180 "${OTNSIM_E2E_SLOW}")
# The same tests once more against element 7 of a network of 1,000 elements
# (address mode, 127.7.0.1 to 127.7.3.232; see agent_fixture.h): a manager
# talking to one element must see exactly the single agent.
otnsim_discover_tests(e2e_tests "e2e.element7." e2e 180 "${OTNSIM_E2E_SLOW}"
  OTNSIM_E2E_ELEMENTS=1000 OTNSIM_E2E_ELEMENT=7)

# Prometheus' snmp_exporter with the if_mib module of its generator's example,
# written out in the test, scrapes an element whose IF-MIB the control API
# switched on (Python, in a private network namespace).
add_test(NAME e2e.snmp_exporter
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/netns-run python3
                 ${CMAKE_CURRENT_LIST_DIR}/snmp_exporter_test.py $<TARGET_FILE:otnsim>)
set_tests_properties(e2e.snmp_exporter PROPERTIES LABELS e2e TIMEOUT 120)

# Scenarios: two runs and a run at eight threads send each element the same
# bytes; notifications carry their scheduled uptime; the control API holds,
# starts, pauses, reloads and stops them (Python, in a private network
# namespace).
add_test(NAME e2e.scenario
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/netns-run python3
                 ${CMAKE_CURRENT_LIST_DIR}/scenario_test.py $<TARGET_FILE:otnsim>)
set_tests_properties(e2e.scenario PROPERTIES LABELS e2e TIMEOUT 180)
