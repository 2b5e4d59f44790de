# Unit tests of src/control: requests handed straight to the handler, over
# the real MIB.
target_sources(unit_tests PRIVATE
  tests/control/actions_test.cc
  tests/control/control_fixture.cc
  tests/control/metrics_test.cc
  tests/control/objects_test.cc
  tests/control/router_test.cc
  tests/control/settings_test.cc
  tests/control/values_test.cc
)
