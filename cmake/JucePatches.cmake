# Mends to JUCE's own code, applied at configure time to a copy of the module in the build tree (a build
# configures again once a file of the module or a patch changed): the JUCE that Debian installs stays as it
# is, and the repository holds only the patch files. The folder cmake/juce-patches/<module>/ holds the
# patches of one module; its *.patch files apply in the order of their names, with paths below JUCE's
# modules folder (a/<module>/..., applied with -p1). A patch that no longer applies exactly (another JUCE
# release) stops the configuration.

include("${CMAKE_CURRENT_LIST_DIR}/PatchedCopy.cmake")

# gorvanth_patch_juce_module(MODULE module SOURCES_OF target FOR target [HEADERS_FOR_ALL])
# Copies the module into <build>/juce-patched/ and applies its patches. The target that holds the module's
# sources then holds the patched ones: a JUCE target (an interface library that hands the module's sources to
# whoever links it, as the format wrappers' do) hands out the copy's, and a library that compiles the
# module's sources itself (gorvanth_juce, see cmake/JuceLibraries.cmake) compiles the copy's. The target FOR
# (the one that compiles them) reads every header of the module from the copy too, so that it never mixes
# the two.
#
# HEADERS_FOR_ALL: a patch adds to a header of the module what the program calls. Every target made after
# this call, in the calling folder and the folders added below it, reads this module's headers from the copy
# too, ahead of JUCE's own (a target's own include folders come before those of what it links), so that no
# part of the program sees that header without the patch. They reach the copy through a folder of links that
# holds such modules alone: the other patched modules' headers stay JUCE's own for them, as a file included
# from two places within one source would be two files.
function(gorvanth_patch_juce_module)
    cmake_parse_arguments(ARG "HEADERS_FOR_ALL" "MODULE;SOURCES_OF;FOR" "" ${ARGN})
    get_target_property(modules_dir juce::${ARG_MODULE} INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules_dir}/${ARG_MODULE}")
    set(patched "${CMAKE_BINARY_DIR}/juce-patched/modules")

    file(GLOB patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/juce-patches/${ARG_MODULE}/*.patch")
    list(SORT patches)
    if(NOT patches)
        message(FATAL_ERROR "no patches for JUCE's ${ARG_MODULE} in cmake/juce-patches/${ARG_MODULE}/")
    endif()
    gorvanth_patched_copy(ORIGINAL "${original}" PATCHES ${patches} INTO "${patched}")

    get_target_property(type ${ARG_SOURCES_OF} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        set(property INTERFACE_SOURCES)
    else()
        set(property SOURCES)
    endif()

    string(LENGTH "${original}/" prefix_length)
    get_target_property(sources ${ARG_SOURCES_OF} ${property})
    set(replaced)
    set(count 0)
    foreach(source IN LISTS sources)
        string(FIND "${source}" "${original}/" at)
        if(at EQUAL 0)
            string(SUBSTRING "${source}" ${prefix_length} -1 relative)
            set(source "${patched}/${ARG_MODULE}/${relative}")
            math(EXPR count "${count} + 1")
        endif()
        list(APPEND replaced "${source}")
    endforeach()
    if(count EQUAL 0)
        message(FATAL_ERROR "${ARG_SOURCES_OF} holds no source of JUCE's ${original}")
    endif()
    set_target_properties(${ARG_SOURCES_OF} PROPERTIES ${property} "${replaced}")
    target_include_directories(${ARG_FOR} BEFORE PRIVATE "${patched}")
    if(ARG_HEADERS_FOR_ALL)
        set(for_all "${CMAKE_BINARY_DIR}/juce-patched/for-all")
        file(MAKE_DIRECTORY "${for_all}")
        file(CREATE_LINK "${patched}/${ARG_MODULE}" "${for_all}/${ARG_MODULE}" SYMBOLIC)
        include_directories(BEFORE "${for_all}")
    endif()
endfunction()
