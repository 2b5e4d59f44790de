# Benchmarks: the bare UDP server the agent is measured against, the
# microbenchmarks of the agent's hot paths, and a short smoke run of both.
add_executable(udp_limit bench/udp_limit.cc)
