# Writes one gzip-compressed manual page from a program's --help and --version output.
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DOUT=....1.gz -DINCLUDE=....h2m
#         [-DSUBCOMMANDS=ON] -P KvxManPage.cmake
# With SUBCOMMANDS the page also holds the --help text of every command that the program's own
# --help lists under "Commands:", so a new command appears in the manual without a change here.
# The window program answers --help without a screen on the offscreen platform.
cmake_minimum_required(VERSION 3.25)
set(ENV{QT_QPA_PLATFORM} offscreen)
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
set(page ${dir}/${NAME}.1)
set(include ${dir}/${NAME}.h2m)
set(text "")
if(EXISTS ${INCLUDE})
    file(READ ${INCLUDE} text)
endif()

if(SUBCOMMANDS)
    execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NAME} --help failed")
    endif()
    string(REPLACE "\n" ";" lines "${help}")
    set(in_commands OFF)
    set(commands "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^Commands:")
            set(in_commands ON)
        elseif(in_commands AND line MATCHES "^  ([a-z][a-z0-9-]*)")
            if(NOT CMAKE_MATCH_1 STREQUAL "help")
                list(APPEND commands ${CMAKE_MATCH_1})
            endif()
        elseif(in_commands)
            set(in_commands OFF)
        endif()
    endforeach()
    list(REMOVE_DUPLICATES commands)
    string(APPEND text "\n[COMMANDS]\n")
    foreach(command IN LISTS commands)
        execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE sub RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "${NAME} ${command} --help failed")
        endif()
        # roff: backslashes doubled, a leading dot or quote made harmless.
        string(REPLACE "\\" "\\e" sub "${sub}")
        string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" sub "${sub}")
        string(APPEND text ".SS ${NAME} ${command}\n.nf\n${sub}.fi\n")
    endforeach()
endif()
file(WRITE ${include} "${text}")

execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --include=${include}
                        --output=${page} ${PROGRAM}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "help2man ${NAME}: ${err}")
endif()
# gzip -n: no name or time stamp in the archive, so the page is the same on every build.
execute_process(COMMAND gzip -n -9 -f ${page} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
endif()
