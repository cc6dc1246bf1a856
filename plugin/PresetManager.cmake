# The preset manager and its dialogs: a library of its own, linked into the processor's.

gorvanth_library(NAME gorvanth_preset_manager
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PresetDialogs.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PresetManager.cpp
    PUBLIC_LIBS
        gorvanth_guikit
        gorvanth_resources
        gorvanth_juce)

target_link_libraries(gorvanth_plugin PUBLIC gorvanth_preset_manager)
