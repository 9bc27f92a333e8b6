# Checks that the program does not load, at its start, the libraries that a
# single feature opens on first use: none of them is among the libraries it
# needs, directly or through another one (the loader's list, as ldd gives it).
#
# Usage: cmake -DPROGRAM=<quorvale> -DFIRST_USE=<name|name...> [-DOPENED=<when>] -P NeededCheck.cmake
# OPENED says when those libraries are opened instead ("on first use" unless
# given).

find_program(LDD ldd)
if(NOT LDD)
    message(FATAL_ERROR "ldd is not installed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${LDD}" "${PROGRAM}"
    RESULT_VARIABLE listed OUTPUT_VARIABLE loaded ERROR_VARIABLE problem)
if(NOT listed EQUAL 0 OR NOT loaded MATCHES "libQt6Core")
    message(FATAL_ERROR "ldd could not list the libraries of ${PROGRAM}: ${problem}")
endif()
if(NOT OPENED)
    set(OPENED "on first use")
endif()
string(REPLACE "|" ";" names "${FIRST_USE}")
foreach(name IN LISTS names)
    string(REGEX MATCH "(^|[\t /])${name}\\.so[^ \n]*" found "${loaded}")
    if(found)
        message(FATAL_ERROR "${PROGRAM} loads ${found} at its start; it is opened ${OPENED}")
    endif()
endforeach()
