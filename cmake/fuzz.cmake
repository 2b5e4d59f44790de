# Fuzzing and robustness checks.
#
# With -DOTNSIM_FUZZ=ON (clang, together with -DOTNSIM_SANITIZE=ON) the
# libFuzzer targets under fuzz/ are built; scripts/fuzz does that in its own
# build directory. The reliability tests (tests/reliability) are added to
# every build that has testing on, once the top-level file has found GTest.
option(OTNSIM_FUZZ "Build the libFuzzer targets under fuzz/ (clang only)" OFF)

# Writes the seed corpus from the harness's own message writer:
#   otnsim-fuzz-seeds DIRECTORY
add_library(reliability_wire STATIC tests/reliability/snmp_wire.cc)
target_include_directories(reliability_wire PUBLIC tests)
add_executable(otnsim-fuzz-seeds fuzz/make_seeds.cc)
target_link_libraries(otnsim-fuzz-seeds PRIVATE reliability_wire)

if(OTNSIM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OTNSIM_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  if(NOT OTNSIM_SANITIZE)
    message(FATAL_ERROR "OTNSIM_FUZZ needs OTNSIM_SANITIZE=ON (address and undefined)")
  endif()
  # Coverage feedback from the library the targets exercise.
  target_compile_options(otnsim_core PRIVATE -fsanitize=fuzzer-no-link)
  set(OTNSIM_FUZZ_TARGETS decode_message process_request)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/agent/settings.h)
    list(APPEND OTNSIM_FUZZ_TARGETS config_parser)
  endif()
  if(OTNSIM_CONTROL_API)
    list(APPEND OTNSIM_FUZZ_TARGETS control_request front_door)
  endif()
  foreach(name ${OTNSIM_FUZZ_TARGETS})
    add_executable(fuzz_${name} fuzz/${name}_fuzz.cc)
    target_link_libraries(fuzz_${name} PRIVATE otnsim_core)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

cmake_language(DEFER CALL include ${PROJECT_SOURCE_DIR}/tests/reliability/tests.cmake)
