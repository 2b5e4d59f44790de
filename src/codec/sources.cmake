# Sources of src/codec, listed explicitly.
target_sources(otnsim_core PRIVATE
  src/codec/pdu.cc
)
