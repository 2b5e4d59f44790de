# Sources of src/engine, listed explicitly.
target_sources(otnsim_core PRIVATE
  src/engine/accessors.cc
  src/engine/operations.cc
  src/engine/overrides.cc
  src/engine/registry.cc
  src/engine/uptime_clock.cc
)
