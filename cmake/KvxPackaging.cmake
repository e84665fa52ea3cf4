# Installation and the Debian package.
#
# `cmake --install build --prefix DIR` puts the programs into DIR/bin and everything they read into
# DIR/share/kvxtesttool/data, where the data folder lookup finds it from the program's folder.
# `cmake --build build --target package` builds kvxtesttool_<version>_<arch>.deb with CPack; its
# dependencies come from the programs' shared libraries (dpkg-shlibdeps).
include(GNUInstallDirs)

set(KVX_PROGRAMS kvx kvx-sim)
if(KVX_BUILD_GUI)
    list(PREPEND KVX_PROGRAMS kvxtesttool)
endif()
install(TARGETS ${KVX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kvxtesttool/data)

# Desktop entry, icon and file types.
if(KVX_BUILD_GUI)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/kvxtesttool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # The saved logs' file types (".trf", ".trc"), opened by the tool on a double click.
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/kvxtesttool-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
            RENAME kvxtesttool.xml)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/kvxtesttool.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size 48 256)
        install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/kvxtesttool-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kvxtesttool.png)
    endforeach()
endif()

# Manual pages, written at build time from the programs' own --help and --version texts, so the
# manual never disagrees with the program (not in the sanitizer and fuzzing builds, which are never
# installed).
find_program(KVX_HELP2MAN help2man)
if(KVX_HELP2MAN AND NOT KVX_SANITIZE AND NOT KVX_BUILD_FUZZ)
    set(KVX_MAN_DIR ${CMAKE_BINARY_DIR}/man)
    set(KVX_MAN_PAGES "")
    foreach(program ${KVX_PROGRAMS})
        set(page ${KVX_MAN_DIR}/${program}.1.gz)
        set(subcommands OFF)
        if(program STREQUAL "kvx")
            set(subcommands ON)
        endif()
        add_custom_command(OUTPUT ${page}
            COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${KVX_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
                    -DNAME=${program} -DOUT=${page} -DSUBCOMMANDS=${subcommands} -DINCLUDE=${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m
                    -P ${CMAKE_SOURCE_DIR}/cmake/KvxManPage.cmake
            DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/KvxManPage.cmake ${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m
            COMMENT "Writing the manual page of ${program}"
            VERBATIM)
        list(APPEND KVX_MAN_PAGES ${page})
    endforeach()
    add_custom_target(kvx_man_pages ALL DEPENDS ${KVX_MAN_PAGES})
    install(FILES ${KVX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
elseif(NOT KVX_HELP2MAN)
    message(STATUS "help2man not found: no manual pages")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kvxtesttool RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvxtesttool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KvxTestTool developers")
set(CPACK_PACKAGE_CONTACT "KvxTestTool developers <kvxtesttool@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service and test tool for the KVX security field bus")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "service and test tool for the KVX security field bus
 Service and development engineers sit beside one bus master module and use the tool
 to watch the bus and driver traffic, detect and diagnose the elements and lines of the
 loop, read, write and test the module, and run test scripts. It talks to the module
 over a serial port (a USB-to-UART bridge) or TCP.
 .
 The package holds the window program kvxtesttool, its command-line twin kvx for
 scripts and CI, and kvx-sim, a virtual bus master module with a bus of elements.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window program needs a platform plugin; the shared libraries alone do not name one.
if(KVX_BUILD_GUI)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
