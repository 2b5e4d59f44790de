# Unit tests of src/codec.
target_sources(unit_tests PRIVATE
)
