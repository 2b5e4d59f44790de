# Unit tests of src/agent.
target_sources(unit_tests PRIVATE
  tests/agent/command_line_test.cc
  tests/agent/config_parser_test.cc
  tests/agent/counters_test.cc
)
