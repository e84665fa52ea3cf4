# kvx: decoding a traffic file of any content into lines.
kvx_add_fuzzer(NAME fuzz_cli_show SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cli_show.cpp LIBS kvx_cli)
