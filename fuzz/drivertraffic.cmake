kvx_add_fuzzer(NAME fuzz_drivertraffic_traffic_file
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivertraffic_traffic_file.cpp LIBS kvx_drivertraffic_core)
kvx_add_fuzzer(NAME fuzz_drivertraffic_log
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivertraffic_log.cpp LIBS kvx_drivertraffic_core)
kvx_add_fuzzer(NAME fuzz_drivertraffic_monitor
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivertraffic_monitor.cpp LIBS kvx_drivertraffic_core)
