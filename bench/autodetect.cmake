if(TARGET kvx_autodetect_core AND TARGET kvx_sim_test_client)
    kvx_add_bench(NAME bench_autodetect_search SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_autodetect_search.cpp
                  LIBS kvx_autodetect_core kvx_sim_test_client)
endif()
if(TARGET bench_autodetect_search)
    target_compile_definitions(bench_autodetect_search PRIVATE KVX_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
