# Benchmarks: the bare UDP server the agent is measured against, the
# microbenchmarks of the agent's hot paths, and a short smoke run of both.
# It spreads its datagrams with the agent's own reuseport program (--spread).
add_executable(udp_limit bench/udp_limit.cc src/agent/reuseport_spread.cc)
target_include_directories(udp_limit PRIVATE src)
target_link_libraries(udp_limit PRIVATE Threads::Threads)

# Microbenchmarks (Google Benchmark) of the agent's hot paths, in process.
find_package(benchmark REQUIRED)
add_executable(otnsim_bench
  bench/bench_agent.cc
  bench/bench_main.cc
  bench/codec_bench.cc
  bench/engine_bench.cc
  bench/events_bench.cc
  bench/memory_bench.cc
  bench/views_bench.cc
)
target_include_directories(otnsim_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(otnsim_bench PRIVATE otnsim_core otnsim_load benchmark::benchmark)

# The resident memory that writes cost, per element of a network.
add_executable(otnsim_copies_bench bench/bench_agent.cc bench/copies_rss.cc)
target_include_directories(otnsim_copies_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(otnsim_copies_bench PRIVATE otnsim_core otnsim_load)

# Smoke run for CI: each microbenchmark for a moment, and otnsim-load against
# udp_limit on loopback for about a second. Measures nothing.
add_test(NAME bench_smoke
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/bench/smoke $<TARGET_FILE:otnsim_bench>
          $<TARGET_FILE:udp_limit> $<TARGET_FILE:otnsim-load>)
set_tests_properties(bench_smoke PROPERTIES TIMEOUT 60)
