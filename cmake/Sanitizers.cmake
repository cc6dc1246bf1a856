# Sanitizer builds apply to every target of the tree, JUCE included, so that
# instrumented and plain code never meet in one binary. GORVANTH_SANITIZER_TEST_ENVIRONMENT
# holds what the tests' environment needs besides.
# The heavy tests (races of hundreds of rounds, walks over every factory preset) run a quarter of their rounds:
# the instrumented code runs many times slower, and a share of the rounds finds its reports as well
# (tests/support/HeavyRounds.h).
set(GORVANTH_SANITIZER_ROUNDS "GORVANTH_ROUNDS_PERCENT=25")
if(GORVANTH_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # A report of undefined behaviour can be suppressed only where its check recovers: JUCE's libraries are
    # compiled so (cmake/JuceLibraries.cmake), and the tests still stop at any report of theirs that
    # tools/sanitizers/undefined.supp does not name (halt_on_error). This tree's own code stops at its first
    # report whatever the environment (JUCE's inline functions may come from either side: the linker keeps
    # one copy of each).
    set(GORVANTH_JUCE_SANITIZER_OPTIONS -fsanitize-recover=undefined)
    # The leaks and the undefined behaviour of libraries this tree does not change, each with its reason in
    # its file.
    set(GORVANTH_SANITIZER_TEST_ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/sanitizers/leak.supp:print_suppressions=0"
        "UBSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/sanitizers/undefined.supp:halt_on_error=1:print_stacktrace=1"
        ${GORVANTH_SANITIZER_ROUNDS})
elseif(GORVANTH_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    # The reports of libraries this tree does not change, each with its reason in the file.
    # die_after_fork=0: a web page item in a plug-in (and in a test binary) forks its page process from a
    # process that runs several threads and runs WebKitGTK in the fork, which starts threads of its own, as
    # JUCE's own browser does. ThreadSanitizer does not follow a fork of a threaded process (a lock another
    # thread held at the fork stays held in it) and by default ends the fork as soon as it starts a thread,
    # so no page ever showed. With this it lets the fork run and watches nothing in it; the fork of a
    # process that runs one thread only, and the standalone app's page process, which starts anew, are
    # still watched whole.
    set(GORVANTH_SANITIZER_TEST_ENVIRONMENT
        "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/sanitizers/thread.supp:die_after_fork=0"
        ${GORVANTH_SANITIZER_ROUNDS})
elseif(NOT GORVANTH_SANITIZE STREQUAL "")
    message(FATAL_ERROR "GORVANTH_SANITIZE must be empty, 'address' or 'thread'")
endif()
