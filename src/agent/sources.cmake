# Sources of src/agent, listed explicitly (main.cc belongs to the otnsim target).
target_sources(otnsim_core PRIVATE
  src/agent/apply_settings.cc
  src/agent/command_line.cc
  src/agent/compliance.cc
  src/agent/config_communities.cc
  src/agent/config_control.cc
  src/agent/config_faults.cc
  src/agent/config_limits.cc
  src/agent/config_network.cc
  src/agent/config_parser.cc
  src/agent/config_texts.cc
  src/agent/config_views.cc
  src/agent/container_init.cc
  src/agent/datagram_batch.cc
  src/agent/delayed_responses.cc
  src/agent/element_factory.cc
  src/agent/fault_hooks.cc
  src/agent/network.cc
  src/agent/network_loop.cc
  src/agent/network_shape.cc
  src/agent/pipeline.cc
  src/agent/reuseport_spread.cc
  src/agent/serve_batch.cc
  src/agent/settings.cc
  src/agent/startup.cc
  src/agent/workers.cc
)
