# Sources of src/notify, listed explicitly.
target_sources(otnsim_core PRIVATE
  src/notify/notification.cc
  src/notify/notification_budget.cc
  src/notify/udp_socket.cc
)
