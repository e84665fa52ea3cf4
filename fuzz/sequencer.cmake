# The script sequencer reads script files the user opens.
kvx_add_fuzzer(NAME fuzz_sequencer_script SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sequencer_script.cpp LIBS kvx_sequencer_core)
