# The instrument itself: a VST 3 bundle and JUCE's standalone app around the
# processor of plugin/. The JUCE modules come precompiled from gorvanth_juce;
# only the format wrappers are compiled here.

juce_add_plugin(Gorvanth
    PRODUCT_NAME "Gorvanth"
    COMPANY_NAME "Velkor"
    COMPANY_WEBSITE ""
    BUNDLE_ID "com.velkor.gorvanth"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Velk
    PLUGIN_CODE Gorv
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Instrument Synth
    FORMATS VST3 Standalone
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(Gorvanth PRIVATE plugin/PluginEntry.cpp)
target_compile_definitions(Gorvanth PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0)
target_link_libraries(Gorvanth PRIVATE gorvanth_instrument)

# The standalone app has a main of its own, which runs a web page's process when started as one (Linux;
# Windows shows web pages in the app's own process, and keeps JUCE's entry point).
if(TARGET Gorvanth_Standalone AND NOT WIN32)
    target_sources(Gorvanth_Standalone PRIVATE plugin/StandaloneEntry.cpp)
    target_compile_definitions(Gorvanth_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
endif()

# The bundle's thread-local variables (the VST 3 wrapper's flag around host parameter changes, the lock-free
# queue's thread id) go into the static block that the loader gives every thread when it loads the bundle.
# Otherwise each is allocated on a thread's first use, and hosts call in on threads they have just made.
if(TARGET Gorvanth_VST3 AND NOT WIN32)
    target_compile_options(Gorvanth_VST3 PRIVATE -ftls-model=initial-exec)
endif()

# JUCE's VST 3 wrapper, which only the bundle compiles, is compiled from a copy mended by the patches of
# cmake/juce-patches/juce_audio_plugin_client/ (see cmake/JucePatches.cmake).
gorvanth_patch_juce_module(MODULE juce_audio_plugin_client
    SOURCES_OF juce_audio_plugin_client_VST3
    FOR Gorvanth_VST3)

set(GORVANTH_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Gorvanth_artefacts/$<CONFIG>/VST3/Gorvanth.vst3")
