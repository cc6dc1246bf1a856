# Sanitizer builds apply to every target of the tree, JUCE included, so that
# instrumented and plain code never meet in one binary.
if(GORVANTH_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(GORVANTH_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT GORVANTH_SANITIZE STREQUAL "")
    message(FATAL_ERROR "GORVANTH_SANITIZE must be empty, 'address' or 'thread'")
endif()
