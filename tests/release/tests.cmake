# Tests of the release files: the MIB module, the manual page, installation
# and scripts/fleet. The agents they start listen on 127.0.0.x and send their
# notifications to 127.0.0.1 only.
add_executable(registry_dump ${CMAKE_CURRENT_LIST_DIR}/registry_dump.cc)
target_link_libraries(registry_dump PRIVATE otnsim_core)
add_executable(print_directives ${CMAKE_CURRENT_LIST_DIR}/print_directives.cc)
target_link_libraries(print_directives PRIVATE otnsim_core)

set(OTNSIM_RELEASE_TESTS ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME release.mib_module
         COMMAND bash ${OTNSIM_RELEASE_TESTS}/mib_module_test.sh $<TARGET_FILE:registry_dump>)
add_test(NAME release.mib_walk
         COMMAND bash ${OTNSIM_RELEASE_TESTS}/mib_walk_test.sh $<TARGET_FILE:otnsim>)
add_test(NAME release.manual
         COMMAND bash ${OTNSIM_RELEASE_TESTS}/manual_test.sh $<TARGET_FILE:otnsim>
                 ${PROJECT_VERSION} $<TARGET_FILE:print_directives>)
add_test(NAME release.install
         COMMAND bash ${OTNSIM_RELEASE_TESTS}/install_test.sh ${CMAKE_BINARY_DIR})
add_test(NAME release.fleet
         COMMAND bash ${OTNSIM_RELEASE_TESTS}/fleet_test.sh $<TARGET_FILE:otnsim>)
add_test(NAME release.uptime_wrap
         COMMAND bash ${OTNSIM_RELEASE_TESTS}/uptime_wrap_test.sh $<TARGET_FILE:otnsim>)
# They run under a foreign net-snmp configuration (values printed alone, a
# module that does not exist), which lib.sh must keep away from the clients.
set(OTNSIM_FOREIGN_SNMP ${CMAKE_CURRENT_BINARY_DIR}/tests/release/foreign-snmp)
file(WRITE ${OTNSIM_FOREIGN_SNMP}/snmp.conf
     "printValueOnly yes\nquickPrinting yes\nmibs +NOSUCH-MIB\n")
set_tests_properties(release.mib_module release.mib_walk release.manual release.install
                     release.fleet release.uptime_wrap PROPERTIES LABELS release TIMEOUT 180
                     ENVIRONMENT "SNMPCONFPATH=${OTNSIM_FOREIGN_SNMP};MIBS=+NOSUCH-MIB;MIBDIRS=/nonexistent")
