# Checks which copy of a symbol the program uses when several of the libraries
# it loads at start define it. The loader takes the first definition in the
# load order, and the program's list of needed libraries sets that order. The
# program, PDFium (its own operators new and delete and FreeType) and
# libunwind (backtrace, the unwinder) each bring copies of symbols that the
# C and C++ run-time libraries or FreeType define too, and the C maths library
# copies of some of the C library's: wherever two such libraries share a
# symbol, the first of the pair must load first. (qpdf comes with the window
# module, after the C++ library: the few symbols both define are the C++
# library's own inline code, which qpdf copied, and the C++ library's copy
# serves it alike.)
#
# Usage: cmake -DPROGRAM=<quorvale> -DWORK=<scratch folder> -P SymbolOrderCheck.cmake

find_program(LDD ldd)
find_program(NM nm)
find_program(COMM comm)
if(NOT LDD OR NOT NM OR NOT COMM)
    message(FATAL_ERROR "ldd, nm and comm are needed")
endif()
execute_process(COMMAND "${LDD}" "${PROGRAM}" RESULT_VARIABLE listed OUTPUT_VARIABLE loaded ERROR_VARIABLE problem)
if(NOT listed EQUAL 0 OR NOT loaded MATCHES "libQt6Core")
    message(FATAL_ERROR "ldd could not list the libraries of ${PROGRAM}: ${problem}")
endif()

# The libraries in load order, as full paths; the program comes first.
set(order "${PROGRAM}")
string(REPLACE "\n" ";" lines "${loaded}")
foreach(line IN LISTS lines)
    if(line MATCHES "=> (/[^ ]+)")
        list(APPEND order "${CMAKE_MATCH_1}")
    endif()
endforeach()

# Each pair: the library whose copy must win, then the one it overrides.
set(pairs
    "quorvale|libstdc\\+\\+" "quorvale|libgcc_s" "quorvale|libm\\." "quorvale|libc\\." "quorvale|libfreetype"
    "libpdfium|libstdc\\+\\+" "libpdfium|libgcc_s" "libpdfium|libm\\." "libpdfium|libc\\." "libpdfium|libfreetype"
    "libunwind|libstdc\\+\\+" "libunwind|libgcc_s" "libunwind|libm\\." "libunwind|libc\\."
    "libm\\.|libc\\.")

# Every library named in the pairs loads at start. One missing from the load
# order means ldd's output was not read as expected or a library's name
# changed: its pairs would check nothing.
foreach(pair IN LISTS pairs)
    string(REPLACE "|" ";" patterns "${pair}")
    foreach(pattern IN LISTS patterns)
        set(present FALSE)
        foreach(path IN LISTS order)
            get_filename_component(name "${path}" NAME)
            if(name MATCHES "^${pattern}")
                set(present TRUE)
                break()
            endif()
        endforeach()
        if(NOT present)
            message(FATAL_ERROR "no library matching ${pattern} in the load order of ${PROGRAM}:\n${loaded}")
        endif()
    endforeach()
endforeach()

# Made afresh each run: the libraries may have changed since the last.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# Sets <var> to the position of the library matching <pattern> in the load
# order and <var>_symbols to a sorted file of its defined dynamic symbols.
function(symbol_order_find pattern var)
    set(index 0)
    foreach(path IN LISTS order)
        get_filename_component(name "${path}" NAME)
        if(name MATCHES "^${pattern}")
            string(MAKE_C_IDENTIFIER "${name}" id)
            set(symbols "${WORK}/${id}.txt")
            if(NOT EXISTS "${symbols}")
                execute_process(COMMAND "${NM}" -D --defined-only --format=just-symbols --without-symbol-versions "${path}"
                    COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C sort -u
                    OUTPUT_FILE "${symbols}" RESULTS_VARIABLE done)
                if(NOT done STREQUAL "0;0")
                    message(FATAL_ERROR "nm could not list the symbols of ${path}")
                endif()
            endif()
            set(${var} ${index} PARENT_SCOPE)
            set(${var}_symbols "${symbols}" PARENT_SCOPE)
            return()
        endif()
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()

foreach(pair IN LISTS pairs)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 first)
    list(GET pair 1 second)
    symbol_order_find("${first}" winner)
    symbol_order_find("${second}" overridden)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C "${COMM}" -12 "${winner_symbols}" "${overridden_symbols}"
        OUTPUT_VARIABLE shared RESULT_VARIABLE compared)
    if(NOT compared EQUAL 0)
        message(FATAL_ERROR "comm could not compare ${winner_symbols} and ${overridden_symbols}")
    endif()
    # Symbol versions are left out: a definition without one serves a
    # versioned reference too.
    if(NOT shared STREQUAL "" AND winner GREATER overridden)
        string(REGEX MATCH "^[^\n]+" example "${shared}")
        list(GET order ${winner} winnerPath)
        list(GET order ${overridden} overriddenPath)
        message(FATAL_ERROR "${overriddenPath} loads before ${winnerPath}: the program would use "
                            "the former's ${example} in place of the latter's")
    endif()
endforeach()
