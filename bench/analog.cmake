if(TARGET kvx_module)
    kvx_add_bench(NAME bench_analog SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_analog.cpp LIBS kvx_module Qt6::Gui)
endif()
