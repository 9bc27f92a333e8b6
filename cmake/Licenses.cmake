# Writes the "licenses" folder that goes beside the program: one text file
# per library the program ships or links, named after the library.
#
# PDFium's file is made from the licence files that come with the prebuilt
# library (its own, its builder's and those of the libraries built into it).
# Every other library's file is the Debian copyright file of its package,
# followed by each of the system's common licence texts that file refers to.
#
# Usage: cmake -DOUTPUT_DIR=<folder> -DPDFIUM_LICENSES=<folder>
#              -DLIBRARIES=<Name=package[+package...]|...> -P Licenses.cmake
# A library's packages are all used (Qt's modules come in several); a package
# without a copyright file fails the build, so a licence is never left out
# silently.

set(debian_docs "/usr/share/doc")
set(common_licenses "/usr/share/common-licenses")

# Appends to out the file at path, "#include <relative path>" lines replaced
# by a pointer to the end of the file; the included files' paths go into the
# list named by includes.
function(licenses_append_with_includes out path includes)
    file(READ "${path}" text)
    get_filename_component(folder "${path}" DIRECTORY)
    set(found ${${includes}})
    string(REGEX MATCHALL "#include [^\n]+" lines "${text}")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^#include " "" relative "${line}")
        get_filename_component(included "${folder}/${relative}" ABSOLUTE)
        get_filename_component(name "${included}" NAME_WLE)
        string(REPLACE "${line}" "[The ${name} licence text is at the end of this file.]" text "${text}")
        list(APPEND found "${included}")
    endforeach()
    list(REMOVE_DUPLICATES found)
    set(${includes} ${found} PARENT_SCOPE)
    set(${out} "${${out}}${text}" PARENT_SCOPE)
endfunction()

function(licenses_section out title)
    set(${out} "${${out}}\n==== ${title} ====\n\n" PARENT_SCOPE)
endfunction()

# PDFium and what is built into it. Folders for other platforms and builds
# (Android, musl, V8) do not apply to the library shipped here.
set(pdfium_root "${PDFIUM_LICENSES}/BUILD_LICENSES")
if(NOT EXISTS "${pdfium_root}/pdfium.txt")
    message(FATAL_ERROR "PDFium's licence texts are missing from ${PDFIUM_LICENSES}; run scripts/setup.sh")
endif()
set(pdfium_text "PDFium, as built into libpdfium.so\n")
set(pdfium_includes "")
file(GLOB pdfium_parts LIST_DIRECTORIES false "${pdfium_root}/*")
list(SORT pdfium_parts)
list(REMOVE_ITEM pdfium_parts "${pdfium_root}/pdfium.txt")
file(GLOB pdfium_more LIST_DIRECTORIES false "${pdfium_root}/all_except_musl/*" "${pdfium_root}/pbin_and_sbuild/*")
list(SORT pdfium_more)
foreach(part IN ITEMS "${pdfium_root}/pdfium.txt" ${pdfium_parts} ${pdfium_more})
    file(RELATIVE_PATH name "${pdfium_root}" "${part}")
    licenses_section(pdfium_text "${name}")
    licenses_append_with_includes(pdfium_text "${part}" pdfium_includes)
endforeach()
foreach(included IN LISTS pdfium_includes)
    get_filename_component(name "${included}" NAME_WLE)
    licenses_section(pdfium_text "${name}")
    file(READ "${included}" body)
    string(APPEND pdfium_text "${body}")
endforeach()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
file(WRITE "${OUTPUT_DIR}/PDFium.txt.part" "${pdfium_text}")
file(RENAME "${OUTPUT_DIR}/PDFium.txt.part" "${OUTPUT_DIR}/PDFium.txt")

# The libraries that come as Debian packages.
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")
foreach(entry IN LISTS LIBRARIES)
    if(NOT entry MATCHES "^([^=]+)=(.+)$")
        message(FATAL_ERROR "Licenses.cmake: bad entry \"${entry}\"")
    endif()
    set(library "${CMAKE_MATCH_1}")
    string(REPLACE "+" ";" packages "${CMAKE_MATCH_2}")
    set(text "${library}\n")
    set(named "")
    foreach(package IN LISTS packages)
        set(copyright "${debian_docs}/${package}/copyright")
        if(NOT EXISTS "${copyright}")
            message(FATAL_ERROR "No copyright file for ${library}: ${copyright} is missing")
        endif()
        file(READ "${copyright}" body)
        licenses_section(text "${copyright}")
        string(APPEND text "${body}")
        # The common licences it names ("/usr/share/common-licenses/LGPL-3."
        # ends a sentence: the dot is not part of the name).
        string(REGEX MATCHALL "${common_licenses}/[A-Za-z0-9.+-]*[A-Za-z0-9+]" found "${body}")
        list(APPEND named ${found})
    endforeach()
    list(REMOVE_DUPLICATES named)
    list(SORT named)
    foreach(licence IN LISTS named)
        if(EXISTS "${licence}" AND NOT IS_DIRECTORY "${licence}")
            licenses_section(text "${licence}")
            file(READ "${licence}" licence_text)
            string(APPEND text "${licence_text}")
        endif()
    endforeach()
    file(WRITE "${OUTPUT_DIR}/${library}.txt.part" "${text}")
    file(RENAME "${OUTPUT_DIR}/${library}.txt.part" "${OUTPUT_DIR}/${library}.txt")
endforeach()
