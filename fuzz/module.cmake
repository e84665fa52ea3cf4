kvx_add_fuzzer(NAME fuzz_module_eeprom_dump
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_eeprom_dump.cpp LIBS kvx_module_core)
kvx_add_fuzzer(NAME fuzz_module_answers
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_answers.cpp LIBS kvx_module_core)
