# Checks where the built programs look for their libraries: every run path
# entry of every program in the build folder is an absolute folder or one
# relative to the program ($ORIGIN), never empty or relative to the folder it
# is started from; and the program, started from a folder that holds a
# library of the name of one it needs, does not load that library.
#
# Usage: cmake -DBUILD_DIR=<build> -DPROGRAM=<quorvale> -DSTUB=<stub library>
#              -DSTART=<fresh folder> -P RunPathCheck.cmake

macro(check message)
    if(NOT (${ARGN}))
        message(FATAL_ERROR "${message}")
    endif()
endmacro()

find_program(READELF readelf)
check("readelf is not installed" READELF)

# Programs have no suffix; the build's own bookkeeping is left out.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${BUILD_DIR}/*")
set(programs 0)
foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    if(name MATCHES "\\." OR file MATCHES "/CMakeFiles/|_autogen/|/Testing/")
        continue()
    endif()
    execute_process(COMMAND "${READELF}" -d "${file}" RESULT_VARIABLE readable OUTPUT_VARIABLE dynamic
        ERROR_QUIET)
    if(NOT readable EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
        continue()
    endif()
    math(EXPR programs "${programs} + 1")
    string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*" paths "${dynamic}")
    foreach(path IN LISTS paths)
        string(REGEX REPLACE "^[^[]*\\[(.*)\\]$" "\\1" entries "${path}")
        # A list of entries separated by colons; an empty one stands for the
        # current folder.
        string(REPLACE ":" ";" entries "x${entries}x")
        foreach(entry IN LISTS entries)
            string(REGEX REPLACE "^x|x$" "" entry "${entry}")
            if(NOT entry MATCHES "^/" AND NOT entry MATCHES "^[$]ORIGIN(/|$)")
                message(FATAL_ERROR "${file}: an empty or relative run path entry in ${path}")
            endif()
        endforeach()
    endforeach()
endforeach()
check("no program found in ${BUILD_DIR}" programs GREATER 0)

file(REMOVE_RECURSE "${START}")
file(MAKE_DIRECTORY "${START}")
file(COPY_FILE "${STUB}" "${START}/libz.so.1")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "TMPDIR=${START}"
        "LOCALAPPDATA=${START}/data" "${PROGRAM}" --export-png 16 icon.png
    WORKING_DIRECTORY "${START}"
    RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}${err}" "stub library loaded" loaded)
check("the program loaded a library from the folder it was started from:\n${out}${err}" loaded EQUAL -1)
check("the program did not run from another folder:\n${out}${err}" ran EQUAL 0 AND EXISTS "${START}/icon.png")
file(REMOVE_RECURSE "${START}")
