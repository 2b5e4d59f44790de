# Unit tests of src/agent.
target_sources(unit_tests PRIVATE
  tests/agent/apply_settings_test.cc
  tests/agent/command_line_test.cc
  tests/agent/network_test.cc
  tests/agent/network_events_test.cc
  tests/agent/faults_test.cc
  tests/agent/memory_limit_test.cc
  tests/agent/compliance_test.cc
  tests/agent/config_parser_test.cc
  tests/agent/element_base_test.cc
  tests/agent/element_factory_test.cc
  tests/agent/events_model_test.cc
  tests/agent/datagram_batch_test.cc
  tests/agent/delayed_responses_test.cc
  tests/agent/pipeline_test.cc
  tests/agent/pollers_test.cc
  tests/agent/standard_views_settings_test.cc
  tests/agent/reuseport_spread_test.cc
  tests/agent/scenario_runner_test.cc
  tests/agent/scenario_schedule_test.cc
  tests/agent/scenario_test.cc
  tests/agent/ring_model.cc
  tests/agent/ring_model_test.cc
  tests/agent/startup_test.cc
  tests/agent/test_messages.cc
  tests/agent/workers_test.cc
)
# The example configuration is parsed by a test.
set_source_files_properties(tests/agent/config_parser_test.cc PROPERTIES
  COMPILE_DEFINITIONS OTNSIM_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

# The scenario's thread meets control requests: also labelled "threads", so
# that the ThreadSanitizer run takes it in.
gtest_discover_tests(unit_tests
  TEST_PREFIX "threads."
  TEST_FILTER "ScenarioRunnerTest.*"
  TEST_LIST scenario_runner_threads_TESTS
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS threads)
