# Module services read configuration texts from files the user opens.
kvx_add_fuzzer(NAME fuzz_module_config_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_config_text.cpp LIBS kvx_module_core)
kvx_add_fuzzer(NAME fuzz_module_eeprom_dump
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_eeprom_dump.cpp LIBS kvx_module_core)
kvx_add_fuzzer(NAME fuzz_module_answers
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_answers.cpp LIBS kvx_module_core)
kvx_add_fuzzer(NAME fuzz_module_analog
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_analog.cpp LIBS kvx_module_core)
kvx_add_fuzzer(NAME fuzz_module_state_texts
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_state_texts.cpp LIBS kvx_module_core)
kvx_add_fuzzer(NAME fuzz_module_dyn_data
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_dyn_data.cpp LIBS kvx_module_core)
kvx_add_fuzzer(NAME fuzz_module_bus_test_file
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_bus_test_file.cpp LIBS kvx_module_core)
kvx_add_fuzzer(NAME fuzz_module_port_description
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_port_description.cpp LIBS kvx_module_core)
