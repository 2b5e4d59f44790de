# Unit tests of src/words.
target_sources(unit_tests PRIVATE
  tests/words/address_words_test.cc
  tests/words/clock_words_test.cc
  tests/words/element_words_test.cc
  tests/words/fault_words_test.cc
  tests/words/numbers_test.cc
  tests/words/oid_text_test.cc
)
