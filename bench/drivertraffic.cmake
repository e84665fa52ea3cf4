kvx_add_bench(NAME bench_traffic_search SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_traffic_search.cpp
    LIBS kvx_drivertraffic_core)
