# Sources of src/state, listed explicitly.
target_sources(otnsim_core PRIVATE
  src/state/community_table.cc
  src/state/console.cc
  src/state/counters.cc
  src/state/element.cc
  src/state/element_lock.cc
  src/state/fixed_text.cc
  src/state/flight_recorder.cc
  src/state/ip_address.cc
  src/state/memory_budget.cc
  src/state/override_map.cc
  src/state/pcap_file.cc
  src/state/process_stats.cc
  src/state/token_bucket.cc
  src/state/view_writes.cc
)
