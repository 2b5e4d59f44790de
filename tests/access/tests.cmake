# Unit tests of src/access.
target_sources(unit_tests PRIVATE
)
