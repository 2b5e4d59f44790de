# Unit tests of src/engine.
target_sources(unit_tests PRIVATE
)
