# The threaded agent against its single-threaded self: the real binary over
# loopback, with the end-to-end tests' process and message helpers. Labelled
# "threads"; .ci/run also runs them in the ThreadSanitizer build.
add_executable(threads_tests
  ${CMAKE_CURRENT_LIST_DIR}/loopback.cc
  ${CMAKE_CURRENT_LIST_DIR}/differential_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/burst_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/concurrency_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/views_concurrency_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/events_concurrency_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/child_process.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/snmp_message.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/udp_socket.cc
)
target_link_libraries(threads_tests PRIVATE otnsim_core GTest::gtest GTest::gtest_main)
target_compile_definitions(threads_tests PRIVATE OTNSIM_AGENT_PATH="$<TARGET_FILE:otnsim>")
add_dependencies(threads_tests otnsim)
otnsim_discover_tests(threads_tests "threads." threads 300 "NoSlowTests")
