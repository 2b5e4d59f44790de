# Sources of src/access, listed explicitly.
target_sources(otnsim_core PRIVATE
  src/access/authorize.cc
)
