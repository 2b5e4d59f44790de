# Sources of src/mib, listed explicitly.
target_sources(otnsim_core PRIVATE
)
