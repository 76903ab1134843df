# add_project_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one Qt Test executable and registers it with CTest on the offscreen
# platform, so widget tests need no display.

# XDG_DATA_HOME: a store's second place for side files never lands in the real home.
set(KESTRO_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen" "QT_LOGGING_RULES=*.debug=false"
    "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data-home")
if(KESTRO_SANITIZE)
    # Every sanitizer report fails the test. The suppressions name the Qt
    # functions that allocate what Qt's offscreen platform leaks, which the
    # fast unwinder sees; the slow one makes every run many times slower.
    list(APPEND KESTRO_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()

function(add_project_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test MessageGuard ${ARG_LIBS} kestro_build_flags)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/shared)
    add_test(NAME ${name} COMMAND ${name})
    # A cap for a test that hangs, with room for the sanitizer build on a busy machine.
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 600
        ENVIRONMENT "${KESTRO_TEST_ENVIRONMENT}")
endfunction()
