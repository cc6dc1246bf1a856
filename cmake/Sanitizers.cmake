# Sanitizer builds apply to every target of the tree, JUCE included, so that
# instrumented and plain code never meet in one binary. GORVANTH_SANITIZER_TEST_ENVIRONMENT
# holds what the tests' environment needs besides.
if(GORVANTH_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(GORVANTH_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    # The reports of libraries this tree does not change, each with its reason in the file.
    set(GORVANTH_SANITIZER_TEST_ENVIRONMENT
        "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/sanitizers/thread.supp")
elseif(NOT GORVANTH_SANITIZE STREQUAL "")
    message(FATAL_ERROR "GORVANTH_SANITIZE must be empty, 'address' or 'thread'")
endif()
