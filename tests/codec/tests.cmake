# Unit tests of src/codec.
target_sources(unit_tests PRIVATE
  tests/codec/ber_test.cc
  tests/codec/message_test.cc
  tests/codec/pdu_test.cc
  tests/codec/response_writer_test.cc
  tests/codec/robustness_test.cc
)
