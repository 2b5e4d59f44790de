# Unit tests of src/mib.
target_sources(unit_tests PRIVATE
)
