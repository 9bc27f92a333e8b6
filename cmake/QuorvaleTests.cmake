# quorvale_test_area(<area> CLASSES <class>... [SOURCES <file>...] LIBRARIES <lib>...)
#
# Builds one Qt Test executable per area from <class>.cpp files plus the shared
# test main, and registers one CTest test per class so that ctest runs them in
# parallel and names failures by class. A class may be given with the folder
# its file sits in ("save/SafeWriteTest"); the test keeps the class's name.
function(quorvale_test_area area)
    cmake_parse_arguments(ARG "" "" "CLASSES;SOURCES;LIBRARIES;LABELS" ${ARGN})
    set(target "${area}_tests")
    set(sources ${ARG_SOURCES} "${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp")
    foreach(cls IN LISTS ARG_CLASSES)
        list(APPEND sources "${cls}.cpp")
    endforeach()
    add_executable(${target} ${sources})
    # Each test file includes its own moc output, which unity batches cannot share.
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${target} PRIVATE quorvale_testsupport ${ARG_LIBRARIES})
    foreach(entry IN LISTS ARG_CLASSES)
        get_filename_component(cls "${entry}" NAME)
        add_test(NAME "${area}/${cls}" COMMAND ${target} ${cls})
        set(environment "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false")
        if(QUORVALE_SANITIZE)
            list(APPEND environment
                "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan-suppressions.txt"
                "UBSAN_OPTIONS=print_stacktrace=1")
        endif()
        set_tests_properties("${area}/${cls}" PROPERTIES
            ENVIRONMENT "${environment}"
            LABELS "${area};${ARG_LABELS}")
    endforeach()
endfunction()
