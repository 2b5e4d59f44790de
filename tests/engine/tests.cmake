# Unit tests of src/engine.
target_sources(unit_tests PRIVATE
  tests/engine/lookup_fixture.cc
  tests/engine/registry_test.cc
  tests/engine/retrieval_test.cc
)
