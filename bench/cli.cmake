if(TARGET kvx_cli)
    kvx_add_bench(NAME bench_cli_show SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_cli_show.cpp LIBS kvx_cli)
    add_dependencies(bench_cli_show kvx_data)
endif()
