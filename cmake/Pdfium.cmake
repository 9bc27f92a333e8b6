# PDFium comes as a prebuilt shared library (see scripts/setup.sh). PDFIUM_DIR
# holds libpdfium.so and the ctypes description of its interface.
set(PDFIUM_DIR "" CACHE PATH "Folder holding libpdfium.so and bindings.py")
if(NOT EXISTS "${PDFIUM_DIR}/libpdfium.so")
    message(FATAL_ERROR "PDFIUM_DIR does not hold libpdfium.so; run scripts/setup.sh first")
endif()

add_library(pdfium SHARED IMPORTED GLOBAL)
set_target_properties(pdfium PROPERTIES
    IMPORTED_LOCATION "${PDFIUM_DIR}/libpdfium.so"
    IMPORTED_SONAME "libpdfium.so")

# Tests and tools run from the build folder find the library here through
# their run path; the program uses a copy in a folder beside its own, in the
# build folder as where it is installed (app/CMakeLists.txt).
set(CMAKE_BUILD_RPATH "${PDFIUM_DIR}")
