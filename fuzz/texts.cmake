kvx_add_fuzzer(NAME fuzz_texts_msg SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/texts_msg.cpp LIBS kvx_texts)
kvx_add_fuzzer(NAME fuzz_texts_xml SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/texts_xml.cpp LIBS kvx_texts)
kvx_add_fuzzer(NAME fuzz_texts_datagram_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/texts_datagram_file.cpp LIBS kvx_texts)
