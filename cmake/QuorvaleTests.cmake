# quorvale_test_area(<area> CLASSES <class>... [SOURCES <file>...] LIBRARIES <lib>...)
#
# Builds one Qt Test executable per area from <class>.cpp files plus the shared
# test main (compiled once, in tests/support), and registers one CTest test per
# class so that ctest runs them in parallel and names failures by class. A
# class may be given with the folder its file sits in ("save/SafeWriteTest");
# the test keeps the class's name.
function(quorvale_test_area area)
    cmake_parse_arguments(ARG "" "" "CLASSES;SOURCES;LIBRARIES;LABELS" ${ARGN})
    set(target "${area}_tests")
    set(sources ${ARG_SOURCES} $<TARGET_OBJECTS:quorvale_testmain>)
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
        set_tests_properties("${area}/${cls}" PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false"
            LABELS "${area};${ARG_LABELS}")
        if(QUORVALE_SANITIZE)
            # Any report fails the test: AddressSanitizer stops at its first
            # one, UBSan through -fno-sanitize-recover, and LSan looks for
            # leaks when the process ends (exit status 23). The programs the
            # test starts inherit these. Options set outside ctest come after
            # them and so win, e.g. log_path=DIR/report to keep the reports of
            # those child processes, whose output a test may not show.
            set(suppressions "${CMAKE_SOURCE_DIR}/tests/support/lsan-suppressions.txt")
            set_tests_properties("${area}/${cls}" PROPERTIES ENVIRONMENT_MODIFICATION
                "ASAN_OPTIONS=string_prepend:detect_leaks=1:halt_on_error=1:;LSAN_OPTIONS=string_prepend:suppressions=${suppressions}:print_suppressions=0:;UBSAN_OPTIONS=string_prepend:print_stacktrace=1:halt_on_error=1:")
        endif()
    endforeach()
endfunction()
