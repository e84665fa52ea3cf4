# The ini file reader parses files the user (or another program) may have edited.
kvx_add_fuzzer(NAME fuzz_app_ini_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_ini_file.cpp LIBS kvx_app_core)
