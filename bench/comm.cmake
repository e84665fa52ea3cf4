kvx_add_bench(NAME bench_frame_assembler SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_frame_assembler.cpp LIBS kvx_comm)
