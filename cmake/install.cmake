# Installation: the agent, its manual page, the MIB module, the example
# configuration and the systemd unit.
#
#   cmake --install BUILD [--prefix PREFIX]
#
#   PREFIX/bin/otnsim
#   PREFIX/share/man/man8/otnsim.8
#   PREFIX/share/snmp/mibs/OTNSIM-MIB.txt      where net-snmp looks for MIBs
#   PREFIX/share/doc/otnsim/otnsim.conf        copy to /etc/otnsim/otnsim.conf
#   PREFIX/lib/systemd/system/otnsim.service
include(GNUInstallDirs)

install(TARGETS otnsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/otnsim.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES mibs/OTNSIM-MIB.txt DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/snmp/mibs)
install(FILES examples/otnsim.conf DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The unit names the installed binary, so it is written at install time: a
# prefix given to `cmake --install --prefix` is only known then.
set(OTNSIM_UNIT_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/otnsim.service)
set(OTNSIM_UNIT_STAGED ${CMAKE_CURRENT_BINARY_DIR}/packaging/otnsim.service)
install(CODE "
  set(OTNSIM_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(OTNSIM_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  endif()
  configure_file(\"${OTNSIM_UNIT_TEMPLATE}\" \"${OTNSIM_UNIT_STAGED}\" @ONLY)
")
install(FILES ${OTNSIM_UNIT_STAGED} DESTINATION lib/systemd/system)

# The tests of these files, once the top-level file turns testing on (it
# includes CTest after this file, so BUILD_TESTING is not defined yet on a
# first configure).
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests/release/tests.cmake)
endif()
