# JUCE's CMake API hands every module to its consumers as sources, so each
# target that links a module would compile it again. Here the module sources
# are compiled exactly once per build tree into two static libraries, and the
# module targets are left to carry only their include paths, definitions and
# system libraries:
#   gorvanth_juce_base  - no GUI: core, events, data structures, cryptography (digests),
#                         audio basics and formats
#   gorvanth_juce       - everything with a window, plus plug-in hosting, OSC and OpenGL

set(GORVANTH_JUCE_BASE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_cryptography
    juce_audio_basics
    juce_audio_formats)

set(GORVANTH_JUCE_UI_MODULES
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_devices
    juce_audio_processors
    juce_audio_utils
    juce_osc
    juce_opengl)

function(_gorvanth_take_module_sources out_var)
    set(sources)
    foreach(module IN LISTS ARGN)
        get_target_property(module_sources ${module} INTERFACE_SOURCES)
        if(module_sources)
            list(APPEND sources ${module_sources})
        endif()
        set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "")
    endforeach()
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

_gorvanth_take_module_sources(_juce_base_sources ${GORVANTH_JUCE_BASE_MODULES})
_gorvanth_take_module_sources(_juce_ui_sources ${GORVANTH_JUCE_UI_MODULES})

# Settings every translation unit that sees a JUCE header must agree on.
add_library(gorvanth_juce_config INTERFACE)
target_compile_definitions(gorvanth_juce_config INTERFACE
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_LOG_ASSERTIONS=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_USE_FLAC=$<NOT:$<BOOL:${WIN32}>>
    JUCE_USE_OGGVORBIS=$<NOT:$<BOOL:${WIN32}>>
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_JACK=0
    JUCE_ALSA=1
    JUCE_MODAL_LOOPS_PERMITTED=0)
target_compile_features(gorvanth_juce_config INTERFACE cxx_std_17)

find_package(Threads REQUIRED)

if(WIN32)
    # The Windows build (cmake/toolchains/x86_64-w64-mingw32.cmake): MinGW on Debian has zlib
    # (libz-mingw-w64-dev, linked by JUCE's juce_core as "z") but no FLAC, Ogg, libpng or libjpeg. Audio
    # files are read as WAV and AIFF there (JUCE_USE_FLAC and JUCE_USE_OGGVORBIS above); PNG and JPEG go
    # through the stb libraries (libstb-dev, header-only) by the patch of cmake/juce-patches/juce_graphics/.
    # Windows' own libraries come from the modules' "mingwLibs".
    target_compile_definitions(gorvanth_juce_config INTERFACE JUCE_USE_STB_IMAGE_FORMATS=1)
    find_path(GORVANTH_STB_INCLUDE stb_image_write.h PATH_SUFFIXES stb REQUIRED)
    add_library(gorvanth_codec_libs INTERFACE)
    add_library(gorvanth_ui_libs INTERFACE)
    set(GORVANTH_SYSTEM_LIBS)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(GORVANTH_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib)
    pkg_check_modules(GORVANTH_UI_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg freetype2 fontconfig alsa gl)
    # The web browser loads GTK 3 and WebKitGTK at run time; only their headers are needed to build it.
    pkg_check_modules(GORVANTH_WEBKIT REQUIRED gtk+-3.0 webkit2gtk-4.0)
    add_library(gorvanth_codec_libs INTERFACE)
    target_link_libraries(gorvanth_codec_libs INTERFACE PkgConfig::GORVANTH_CODECS)
    add_library(gorvanth_ui_libs INTERFACE)
    target_link_libraries(gorvanth_ui_libs INTERFACE PkgConfig::GORVANTH_UI_LIBS)
    set(GORVANTH_SYSTEM_LIBS ${CMAKE_DL_LIBS} rt)
endif()

add_library(gorvanth_juce_base STATIC ${_juce_base_sources})
target_link_libraries(gorvanth_juce_base
    PUBLIC
        gorvanth_juce_config
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_cryptography
        juce::juce_audio_basics
        juce::juce_audio_formats
        gorvanth_codec_libs
        Threads::Threads
        ${GORVANTH_SYSTEM_LIBS})
set_target_properties(gorvanth_juce_base PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
target_compile_options(gorvanth_juce_base PRIVATE -w ${GORVANTH_JUCE_SANITIZER_OPTIONS})

add_library(gorvanth_juce STATIC ${_juce_ui_sources})
target_link_libraries(gorvanth_juce
    PUBLIC
        gorvanth_juce_base
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_devices
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_osc
        juce::juce_opengl
        gorvanth_ui_libs)
set_target_properties(gorvanth_juce PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
target_compile_options(gorvanth_juce PRIVATE -w ${GORVANTH_JUCE_SANITIZER_OPTIONS})
if(WIN32)
    target_include_directories(gorvanth_juce SYSTEM PRIVATE ${GORVANTH_STB_INCLUDE})
else()
    target_include_directories(gorvanth_juce SYSTEM PRIVATE ${GORVANTH_WEBKIT_INCLUDE_DIRS})
    target_compile_options(gorvanth_juce PRIVATE ${GORVANTH_WEBKIT_CFLAGS_OTHER})
endif()

# JUCE's parameter state is compiled from a copy mended by the patches of
# cmake/juce-patches/juce_audio_processors/ (see cmake/JucePatches.cmake). A patch adds a call to its header
# that the processor makes: the whole program reads the module's headers from the copy.
gorvanth_patch_juce_module(MODULE juce_audio_processors
    SOURCES_OF gorvanth_juce
    FOR gorvanth_juce
    HEADERS_FOR_ALL)

# The Windows build reads PNG and JPEG through stb (see above): JUCE's graphics module is compiled from a copy
# whose image formats the patch of cmake/juce-patches/juce_graphics/ replaces there.
if(WIN32)
    gorvanth_patch_juce_module(MODULE juce_graphics
        SOURCES_OF gorvanth_juce
        FOR gorvanth_juce)
endif()
