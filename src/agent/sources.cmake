# Sources of src/agent, listed explicitly (main.cc belongs to the otnsim target).
target_sources(otnsim_core PRIVATE
  src/agent/apply_settings.cc
  src/agent/command_line.cc
  src/agent/compliance.cc
  src/agent/config_parser.cc
  src/agent/container_init.cc
  src/agent/datagram_batch.cc
  src/agent/delayed_responses.cc
  src/agent/faults.cc
  src/agent/network.cc
  src/agent/network_loop.cc
  src/agent/pipeline.cc
  src/agent/serve_batch.cc
  src/agent/settings.cc
  src/agent/startup.cc
  src/agent/workers.cc
)
