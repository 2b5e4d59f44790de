# Unit tests of src/notify.
target_sources(unit_tests PRIVATE
  tests/notify/notification_budget_test.cc
  tests/notify/notification_test.cc
  tests/notify/trap_listener.cc
)
