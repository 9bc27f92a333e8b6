# Checks that a program imports none of the symbols a pattern names. The
# program is linked keeping only the code it can reach, so a use anywhere on
# its routes shows as an import.
#
# Usage: cmake -DPROGRAM=<file> -DREFUSED=<regex over demangled names> -DWHY=<sentence> -P ImportsCheck.cmake

find_program(NM nm)
if(NOT NM)
    message(FATAL_ERROR "nm is not installed")
endif()
execute_process(COMMAND "${NM}" -D --undefined-only -C "${PROGRAM}"
    RESULT_VARIABLE listed OUTPUT_VARIABLE imports ERROR_VARIABLE problem)
if(NOT listed EQUAL 0 OR NOT imports MATCHES "QCoreApplication")
    message(FATAL_ERROR "nm could not list the imports of ${PROGRAM}: ${problem}")
endif()
string(REGEX MATCH " U ([^\n]*(${REFUSED})[^\n]*)" found "${imports}")
if(found)
    message(FATAL_ERROR "${PROGRAM} imports ${CMAKE_MATCH_1}: ${WHY}")
endif()
