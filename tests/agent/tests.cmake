# Unit tests of src/agent.
target_sources(unit_tests PRIVATE
)
