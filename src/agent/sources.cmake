# Sources of src/agent, listed explicitly.
target_sources(otnsim_core PRIVATE
)
