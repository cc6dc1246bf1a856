# The tests of the Windows build. GoogleTest is built for the target from Debian's sources (the googletest
# package, which libgtest-dev brings), and every test program runs under wine through tools/wine-run.sh, each
# run as a Windows user of its own. tests/left-out-on-windows.txt names the tests that cannot run there.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
foreach(library IN ITEMS gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
    endif()
endforeach()

# The wine prefix that each run's own is made from: made by the first run, kept beside the build trees.
set(GORVANTH_WINE_TEMPLATE "${CMAKE_BINARY_DIR}/../wine-prefix" CACHE PATH
    "The wine prefix that each test run's own prefix is made from")
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tools/wine-run.sh;${GORVANTH_WINE_TEMPLATE}")

# A test command that runs a test program of the build, such as tools/own-display.sh, runs it through this.
set(GORVANTH_TEST_LAUNCHER ${CMAKE_CROSSCOMPILING_EMULATOR})

# The left-out tests: "<test binary, test file below tests/, or Suite.Test pattern>: <reason>" per line.
set(GORVANTH_LEFT_OUT_BINARIES)
set(GORVANTH_LEFT_OUT_FILES)
set(GORVANTH_LEFT_OUT_TESTS)
file(STRINGS "${PROJECT_SOURCE_DIR}/tests/left-out-on-windows.txt" _gorvanth_left_out_lines)
foreach(line IN LISTS _gorvanth_left_out_lines)
    if(line MATCHES "^([^# ][^:]*): ")
        set(name "${CMAKE_MATCH_1}")
        if(name MATCHES "^[a-z_]+$")
            list(APPEND GORVANTH_LEFT_OUT_BINARIES "${name}")
        elseif(name MATCHES "\\.(cpp|sh)$")
            list(APPEND GORVANTH_LEFT_OUT_FILES "${name}")
        else()
            list(APPEND GORVANTH_LEFT_OUT_TESTS "${name}")
        endif()
    endif()
endforeach()
string(REPLACE ";" ":" GORVANTH_LEFT_OUT_FILTER "${GORVANTH_LEFT_OUT_TESTS}")
