kvx_add_bench(NAME bench_traffic_search SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_traffic_search.cpp
    LIBS kvx_drivertraffic_core)
kvx_add_bench(NAME bench_datagram_monitor SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_datagram_monitor.cpp
    LIBS kvx_drivertraffic_core)
