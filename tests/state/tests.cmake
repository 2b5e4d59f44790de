# Unit tests of src/state.
target_sources(unit_tests PRIVATE
  tests/state/console_test.cc
  tests/state/ip_address_test.cc
  tests/state/counters_test.cc
  tests/state/element_id_test.cc
  tests/state/flight_recorder_test.cc
  tests/state/memory_budget_test.cc
  tests/state/override_map_test.cc
  tests/state/pcap_file_test.cc
  tests/state/token_bucket_test.cc
  tests/state/view_writes_test.cc
)
