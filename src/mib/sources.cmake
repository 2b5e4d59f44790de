# Sources of src/mib, listed explicitly.
target_sources(otnsim_core PRIVATE
  src/mib/auxiliary_objects.cc
  src/mib/mib_registry.cc
  src/mib/port_objects.cc
  src/mib/port_profiles.cc
  src/mib/port_tables.cc
  src/mib/rip_interface.cc
  src/mib/system_group.cc
  src/mib/text_template.cc
)
