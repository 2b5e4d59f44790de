# Unit tests of src/notify.
target_sources(unit_tests PRIVATE
)
