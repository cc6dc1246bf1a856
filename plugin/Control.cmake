# Settings, MIDI preset control and OSC: a library of its own, linked into the processor's.

gorvanth_library(NAME gorvanth_plugin_control
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/MessageLoopWakeUp_${GORVANTH_PLATFORM}.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MessageThreadRequests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MidiPresetControl.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ExclusivePort_${GORVANTH_PLATFORM}.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OscParameterReceiver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SettingsApplier.cpp
    PUBLIC_LIBS
        gorvanth_guikit
        gorvanth_juce)

target_link_libraries(gorvanth_plugin PUBLIC gorvanth_plugin_control)
