# Sources of src/notify, listed explicitly.
target_sources(otnsim_core PRIVATE
)
