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

# The alarms: the rules, what the alarm views and notifications say of one
# alarm, the history of cleared alarms.
target_sources(otnsim_core PRIVATE
  src/mib/alarms/alarm_objects.cc
  src/mib/alarms/alarm_rules.cc
  src/mib/alarms/clear_history.cc
)

# The standard views (IF-MIB, ENTITY-MIB, ENTITY-SENSOR-MIB, LLDP-MIB) and the links.
target_sources(otnsim_core PRIVATE
  src/mib/standard_views/entity_mib.cc
  src/mib/standard_views/if_mib.cc
  src/mib/standard_views/if_writes.cc
  src/mib/standard_views/links.cc
  src/mib/standard_views/lldp_mib.cc
  src/mib/standard_views/port_model.cc
  src/mib/standard_views/standard_views.cc
  src/mib/standard_views/view_indexes.cc
)

# The alarm view (ALARM-MIB, ITU-ALARM-MIB).
target_sources(otnsim_core PRIVATE
  src/mib/alarms/alarm_mib.cc
  src/mib/alarms/itu_alarm_mib.cc
)
