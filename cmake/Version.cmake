# The version is set once, in project(): the plug-in's version number (2.0.20,
# which cmake/Instrument.cmake hands to JUCE) and the text that the processor and
# the preset manager write into the state tree's "version" property come from it.
# The text is the same three parts with the last one written with four digits
# (2.0.0020); the code reads it from generated/GorvanthVersion.h in the build tree.

if(PROJECT_VERSION_PATCH GREATER 9999)
    message(FATAL_ERROR "The version's last part (${PROJECT_VERSION_PATCH}) must fit in four digits")
endif()

set(padded_patch "000${PROJECT_VERSION_PATCH}")
string(LENGTH "${padded_patch}" padded_length)
math(EXPR padded_start "${padded_length} - 4")
string(SUBSTRING "${padded_patch}" ${padded_start} 4 padded_patch)
set(GORVANTH_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${padded_patch}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/GorvanthVersion.h.in ${PROJECT_BINARY_DIR}/generated/GorvanthVersion.h
    @ONLY)
