# Unit tests of src/mib.
target_sources(unit_tests PRIVATE
  tests/mib/alarms/alarm_objects_test.cc
  tests/mib/alarms/alarm_rules_test.cc
  tests/mib/alarms/alarm_views_test.cc
  tests/mib/auxiliary_objects_test.cc
  tests/mib/element_test.cc
  tests/mib/mib_registry_test.cc
  tests/mib/port_tables_test.cc
  tests/mib/rip_interface_test.cc
  tests/mib/system_group_test.cc
  tests/mib/standard_views/if_writes_test.cc
  tests/mib/standard_views/links_test.cc
  tests/mib/standard_views/port_model_test.cc
  tests/mib/standard_views/standard_views_test.cc
)

# A record text that does not fit its storage must not compile; one that
# fits must. Both only compile the probe (nothing is run).
foreach(case "fits;12345678;FALSE" "too_long;123456789;TRUE")
  list(GET case 0 name)
  list(GET case 1 text)
  list(GET case 2 fails)
  add_test(NAME mib.text_fit.${name}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
                   -I${CMAKE_SOURCE_DIR}/src "-DCODE_TEXT=\"${text}\""
                   ${CMAKE_SOURCE_DIR}/tests/mib/text_fit_probe.cc)
  set_tests_properties(mib.text_fit.${name} PROPERTIES WILL_FAIL ${fails})
endforeach()

# The standard views against the standard modules (pysnmp's compiled MIBs as
# the oracle) and net-snmp's clients: the real agent, in a private network
# namespace.
add_test(NAME mib.standard_views.conformance
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/netns-run /usr/bin/python3
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/mib/standard_views/conformance_test.py
                 $<TARGET_FILE:otnsim>)
set_tests_properties(mib.standard_views.conformance PROPERTIES LABELS "e2e;views" TIMEOUT 300)

# The alarm view against the standard alarm modules (pysnmp's compiled MIBs
# as the oracle): the real agent, in a private network namespace.
add_test(NAME mib.alarms.conformance
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/netns-run /usr/bin/python3
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/mib/alarms/conformance_test.py
                 $<TARGET_FILE:otnsim>)
set_tests_properties(mib.alarms.conformance PROPERTIES LABELS "e2e;views" TIMEOUT 300)
