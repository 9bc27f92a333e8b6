# Installs the build into a fresh prefix, as a user would with
# "cmake --install build --prefix PREFIX", and checks that the result works on
# its own: the program with its own PDFium and the licence texts beside it,
# its desktop entry starting it by its installed path for PDF files, and its
# icons in the desktop's icon theme.
# The prefix may hold blanks (and nothing else a desktop entry must quote):
# the entry then names the program in quotes, as one argument.
#
# Usage: cmake -DBUILD_DIR=<build> -DPREFIX=<fresh folder> -P InstallCheck.cmake

# check(<message> <condition>...): fails the run with message unless the
# condition (if() syntax) holds.
macro(check message)
    if(NOT (${ARGN}))
        message(FATAL_ERROR "${message}")
    endif()
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE installed OUTPUT_QUIET)
check("cmake --install failed" installed EQUAL 0)

foreach(file IN ITEMS bin/quorvale share/applications/quorvale.desktop
        share/icons/hicolor/16x16/apps/quorvale.png share/icons/hicolor/256x256/apps/quorvale.png
        share/icons/hicolor/scalable/apps/quorvale.svg)
    check("not installed: ${file}" EXISTS "${PREFIX}/${file}")
endforeach()
# The licence texts the About box points to, beside the program: one per
# library it names, PDFium's with PDFium's own licence in it.
foreach(library IN ITEMS PDFium Qt qpdf zlib libjpeg-turbo ZXing-C++ HarfBuzz minizip)
    set(text "${PREFIX}/bin/licenses/${library}.txt")
    check("no licence text for ${library} beside the installed program" EXISTS "${text}")
    file(SIZE "${text}" size)
    check("the licence text of ${library} is empty" size GREATER 100)
endforeach()
file(READ "${PREFIX}/bin/licenses/PDFium.txt" pdfium_licence)
string(FIND "${pdfium_licence}" "The PDFium Authors" pdfium_authors)
check("PDFium.txt does not hold PDFium's licence" NOT pdfium_authors EQUAL -1)
file(GLOB_RECURSE pdfium "${PREFIX}/lib*/libpdfium.so")
check("PDFium was not installed beside the program" pdfium)
# The window module and the modules of single features lie beside PDFium,
# where the program looks.
get_filename_component(private_folder "${pdfium}" DIRECTORY)
foreach(module IN ITEMS window network speech barcodes)
    check("the ${module} module was not installed beside PDFium" EXISTS "${private_folder}/libquorvale-${module}.so")
endforeach()

file(READ "${PREFIX}/share/applications/quorvale.desktop" entry)
set(program "${PREFIX}/bin/quorvale")
if(program MATCHES " ")
    set(program "\"${program}\"")
endif()
string(FIND "${entry}" "\nExec=${program} -- %F\n" exec)
check("the desktop entry does not start the installed program:\n${entry}" NOT exec EQUAL -1)
find_program(VALIDATE desktop-file-validate)
check("desktop-file-validate is not installed (scripts/setup.sh installs it)" VALIDATE)
execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/quorvale.desktop"
    RESULT_VARIABLE valid OUTPUT_VARIABLE complaints ERROR_VARIABLE complaints)
check("desktop-file-validate refuses the entry:\n${complaints}" valid EQUAL 0 AND NOT complaints)
string(FIND "${entry}" "\nMimeType=application/pdf;\n" mime)
check("the desktop entry does not list PDF files:\n${entry}" NOT mime EQUAL -1)

# The installed program runs with the PDFium installed beside it.
execute_process(COMMAND ldd "${PREFIX}/bin/quorvale" OUTPUT_VARIABLE libraries)
string(FIND "${libraries}" "${PREFIX}/" own)
check("the installed program does not load the installed PDFium:\n${libraries}" NOT own EQUAL -1)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "TMPDIR=${PREFIX}"
        "LOCALAPPDATA=${PREFIX}/data" "${PREFIX}/bin/quorvale" --export-png 32 "${PREFIX}/icon.png"
    RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
check("the installed program did not run" ran EQUAL 0 AND EXISTS "${PREFIX}/icon.png")
file(REMOVE_RECURSE "${PREFIX}")
