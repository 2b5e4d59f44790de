# Sources of src/words, listed explicitly.
target_sources(otnsim_core PRIVATE
  src/words/address_words.cc
  src/words/clock_words.cc
  src/words/compliance_words.cc
  src/words/element_words.cc
  src/words/fault_words.cc
  src/words/numbers.cc
  src/words/oid_text.cc
)
