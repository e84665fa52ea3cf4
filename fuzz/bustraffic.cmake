# Bus traffic log: the traffic datagram decoding and cycle assembly, and the traffic/edges file reader.
kvx_add_fuzzer(NAME fuzz_bustraffic_datagrams SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bustraffic_datagrams.cpp
               LIBS kvx_bustraffic_core)
kvx_add_fuzzer(NAME fuzz_bustraffic_files SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bustraffic_files.cpp
               LIBS kvx_bustraffic_core)
