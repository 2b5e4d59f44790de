# Sources of src/codec, listed explicitly.
target_sources(otnsim_core PRIVATE
  src/codec/ber.cc
  src/codec/message.cc
  src/codec/pdu.cc
  src/codec/response_writer.cc
)
