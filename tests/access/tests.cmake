# Unit tests of src/access.
target_sources(unit_tests PRIVATE
  tests/access/authorize_test.cc
)
