# Creeping-open diagnostic: element log, switch, element answer, status and single step datagrams into
# the engine in each state, then the evaluation and the chart model.
kvx_add_fuzzer(NAME fuzz_diagnostic_nelog SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/diagnostic_nelog.cpp
               LIBS kvx_diagnostic_core)
