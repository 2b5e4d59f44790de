# Reliability tests: hostile-input replay, wire validation by tshark, soak and
# valgrind runs of the real binary over loopback. They talk to the agent with
# the harness's own message writer and link nothing of otnsim_core.
if(BUILD_TESTING)
  add_library(reliability_harness STATIC
    tests/reliability/agent_process.cc
    tests/reliability/mixed_load.cc
    tests/reliability/packet_capture.cc)
  target_link_libraries(reliability_harness PUBLIC reliability_wire)

  add_executable(reliability_tests
    tests/reliability/protos_replay_test.cc
    tests/reliability/soak_test.cc
    tests/reliability/wire_validation_test.cc
  )
  target_link_libraries(reliability_tests PRIVATE reliability_harness GTest::gtest_main)
  add_dependencies(reliability_tests otnsim)
  target_compile_definitions(reliability_tests PRIVATE
    OTNSIM_AGENT="$<TARGET_FILE:otnsim>"
    OTNSIM_PROTOS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../shared/protos"
    OTNSIM_SANITIZED=$<BOOL:${OTNSIM_SANITIZE}>)
  # The soak (a minute), the valgrind run and the PROTOS replays are also
  # labelled slow.
  otnsim_discover_tests(reliability_tests "reliability." reliability 900
    "Soak.*:Valgrind.*:RequestSuites/ProtosReplay.*")

  # The long soak's driver (scripts/soak).
  add_executable(otnsim-soak tests/reliability/soak_main.cc)
  target_link_libraries(otnsim-soak PRIVATE reliability_harness)
  add_dependencies(otnsim-soak otnsim)
  target_compile_definitions(otnsim-soak PRIVATE OTNSIM_AGENT="$<TARGET_FILE:otnsim>")
endif()
