# Sources of src/engine, listed explicitly.
target_sources(otnsim_core PRIVATE
)
