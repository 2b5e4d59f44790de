# Unit tests of src/mib.
target_sources(unit_tests PRIVATE
  tests/mib/auxiliary_objects_test.cc
  tests/mib/mib_registry_test.cc
  tests/mib/port_tables_test.cc
  tests/mib/rip_interface_test.cc
  tests/mib/system_group_test.cc
)
