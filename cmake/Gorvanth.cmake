# Helpers shared by every folder of the tree.

add_library(gorvanth_warnings INTERFACE)
target_compile_options(gorvanth_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# gorvanth_library(NAME target SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library of one folder; headers are included from the repository
# root ("runtime/Engine.h").
function(gorvanth_library)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS} gorvanth_warnings)
    target_compile_features(${ARG_NAME} PUBLIC cxx_std_17)
endfunction()

# What fails a test when it shows in its output, whatever its exit status: a JUCE assertion, and a
# sanitizer's report (a thread build's reports end a test's process with a failing status only at its exit,
# and a child process's, such as a web page host's, only reach the output).
set(GORVANTH_TEST_FAULTS
    "JUCE Assertion failure|WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:")

# gorvanth_test(NAME binary SOURCES ... LIBS ... [DISPLAY] [OWN_DISPLAY filter])
# One GoogleTest binary, registered test by test with ctest. A JUCE assertion
# or a sanitizer's report printed by any test fails it. DISPLAY labels tests that need an X display.
# OWN_DISPLAY names, as a GoogleTest filter ("Suite.*:Other.Test"), the tests
# that use the keyboard focus, the clipboard or the pointer: each of them runs
# on an X server of its own (tools/own-display.sh), since tests running at the
# same time on one server take those from each other.
function(gorvanth_test)
    if(NOT GORVANTH_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "DISPLAY" "NAME;OWN_DISPLAY" "SOURCES;LIBS" ${ARGN})
    # The Windows build leaves out the test files of tests/left-out-on-windows.txt.
    set(left_out_filter)
    if(ARG_NAME IN_LIST GORVANTH_LEFT_OUT_BINARIES)
        return()
    endif()
    if(WIN32)
        set(sources)
        foreach(source IN LISTS ARG_SOURCES)
            file(RELATIVE_PATH listed "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
            if(NOT listed IN_LIST GORVANTH_LEFT_OUT_FILES)
                list(APPEND sources ${source})
            endif()
        endforeach()
        set(ARG_SOURCES ${sources})
        # (The FLAC references of rendered sound need libFLAC, which MinGW on Debian lacks.)
        list(REMOVE_ITEM ARG_LIBS X11 gorvanth_render_reference)
        if(NOT ARG_SOURCES)
            return()
        endif()
        set(left_out_filter "${GORVANTH_LEFT_OUT_FILTER}")
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main gorvanth_warnings)
    set(labels "${ARG_NAME}")
    if(ARG_DISPLAY OR ARG_OWN_DISPLAY)
        list(APPEND labels display)
    endif()
    set(shared_filter)
    if(left_out_filter)
        set(shared_filter TEST_FILTER "-${left_out_filter}")
    endif()
    if(ARG_OWN_DISPLAY)
        # The launcher runs a test as it is unless its arguments ask for a server; in the Windows build it
        # hands the test on to wine's launcher.
        set_target_properties(${ARG_NAME} PROPERTIES
            CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tools/own-display.sh;${CMAKE_CROSSCOMPILING_EMULATOR}")
        if(left_out_filter)
            set(shared_filter TEST_FILTER "-${ARG_OWN_DISPLAY}:${left_out_filter}")
            set(own_filter "${ARG_OWN_DISPLAY}-${left_out_filter}")
        else()
            set(shared_filter TEST_FILTER "-${ARG_OWN_DISPLAY}")
            set(own_filter "${ARG_OWN_DISPLAY}")
        endif()
        gtest_discover_tests(${ARG_NAME}
            TEST_FILTER "${own_filter}"
            EXTRA_ARGS --own-display
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            DISCOVERY_TIMEOUT 120
            TEST_LIST ${ARG_NAME}_OWN_DISPLAY_TESTS
            PROPERTIES FAIL_REGULAR_EXPRESSION "${GORVANTH_TEST_FAULTS}")
    endif()
    gtest_discover_tests(${ARG_NAME}
        ${shared_filter}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 120
        TEST_LIST ${ARG_NAME}_TESTS
        PROPERTIES FAIL_REGULAR_EXPRESSION "${GORVANTH_TEST_FAULTS}")

    # The labels and the environment are lists, which the discovery's PROPERTIES would split into names and
    # values: ctest reads them from a file of their own once the discovered tests are defined.
    set(environment GORVANTH_SOURCE_DIR=${PROJECT_SOURCE_DIR} GORVANTH_BINARY_DIR=${PROJECT_BINARY_DIR}
        ${GORVANTH_SANITIZER_TEST_ENVIRONMENT})
    set(list_properties_file "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_list_properties.cmake")
    file(WRITE "${list_properties_file}" "
foreach(tests IN ITEMS ${ARG_NAME}_TESTS ${ARG_NAME}_OWN_DISPLAY_TESTS)
    if(\${tests})
        set_tests_properties(\${\${tests}} PROPERTIES LABELS [==[${labels}]==] ENVIRONMENT [==[${environment}]==])
    endif()
endforeach()
if(${ARG_NAME}_OWN_DISPLAY_TESTS)
    set_tests_properties(\${${ARG_NAME}_OWN_DISPLAY_TESTS} PROPERTIES RUN_SERIAL ${GORVANTH_OWN_DISPLAY_ALONE})
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${list_properties_file}")
endfunction()

# gorvanth_bench(NAME binary SOURCES ... LIBS ...)
# A Google Benchmark program: built with the tests, never run by CI. Not in the Windows build, for which Debian
# has no Google Benchmark: its bench/ holds the programs that time themselves only.
function(gorvanth_bench)
    if(NOT GORVANTH_BUILD_BENCH OR WIN32)
        return()
    endif()
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/bench)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark gorvanth_warnings)
    add_dependencies(gorvanth_bench_all ${ARG_NAME})
endfunction()

# gorvanth_timed_bench(NAME binary SOURCES ... LIBS ...)
# A benchmark program that times itself, without Google Benchmark: built for Linux with the benchmarks, and for
# Windows by a cross build configured with -DGORVANTH_BUILD_BENCH=ON (bench/windows-against-linux.sh).
function(gorvanth_timed_bench)
    if(NOT GORVANTH_BUILD_BENCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/bench)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} gorvanth_warnings)
    add_dependencies(gorvanth_bench_all ${ARG_NAME})
endfunction()

add_custom_target(gorvanth_bench_all)

# Where a class calls the system, its platform's form lives beside it in a file of its own,
# <Class>_<platform>.cpp, which the build chooses: "windows" in the Windows build, else "linux".
if(WIN32)
    set(GORVANTH_PLATFORM windows)
else()
    set(GORVANTH_PLATFORM linux)
endif()

# A test on a display of its own has the pointer, the keyboard focus and the front window to itself. Under
# wine that needs the whole machine: every program of a wine prefix shares one desktop of the wine server
# (its windows, pointer and front window) whatever X server it draws on.
if(WIN32)
    set(GORVANTH_OWN_DISPLAY_ALONE TRUE)
else()
    set(GORVANTH_OWN_DISPLAY_ALONE FALSE)
endif()
