# Unit tests of src/engine.
target_sources(unit_tests PRIVATE
  tests/engine/accessors_test.cc
  tests/engine/lookup_fixture.cc
  tests/engine/registry_test.cc
  tests/engine/retrieval_test.cc
  tests/engine/set_test.cc
  tests/engine/uptime_clock_test.cc
)
