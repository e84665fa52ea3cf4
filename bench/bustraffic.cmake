kvx_add_bench(NAME bench_bus_traffic SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_bus_traffic.cpp LIBS kvx_bustraffic_core)
kvx_add_bench(NAME bench_bus_traffic_search SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_bus_traffic_search.cpp
    LIBS kvx_bustraffic_core)
