kvx_add_fuzzer(NAME fuzz_serial_assembler SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/comm_serial_assembler.cpp LIBS kvx_comm)
kvx_add_fuzzer(NAME fuzz_tcp_assembler SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/comm_tcp_assembler.cpp LIBS kvx_comm)
kvx_add_fuzzer(NAME fuzz_driver_stream SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/comm_driver_stream.cpp LIBS kvx_comm)
