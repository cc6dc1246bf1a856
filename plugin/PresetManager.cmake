# The preset manager: a library of its own, linked into the processor's. Its folder library and dialogs are
# shared by every manager of a folder of files (presets/).

gorvanth_library(NAME gorvanth_preset_manager
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PresetManager.cpp
    PUBLIC_LIBS
        gorvanth_preset_kit
        gorvanth_guikit
        gorvanth_resources
        gorvanth_juce)

target_link_libraries(gorvanth_plugin PUBLIC gorvanth_preset_manager)

# Presets of a listed part of the parameters with one drawn envelope. Uses only the fields of the processor's
# shared state record, never the processor itself.
gorvanth_library(NAME gorvanth_sub_preset_manager
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/SubPresetManager.cpp
    PUBLIC_LIBS
        gorvanth_preset_manager
        gorvanth_envelopes
        gorvanth_parameter_sanitiser
        gorvanth_juce)

target_link_libraries(gorvanth_plugin PUBLIC gorvanth_sub_preset_manager)
