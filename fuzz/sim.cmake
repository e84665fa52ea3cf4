# The virtual module takes bytes from whatever connects to it, and reads scenario files.
kvx_add_fuzzer(NAME fuzz_sim_input SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim_input.cpp LIBS kvx_sim)
kvx_add_fuzzer(NAME fuzz_sim_scenario SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim_scenario.cpp LIBS kvx_sim)
