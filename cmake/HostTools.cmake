# The programs that make the embedded data at build time (tools/, run by resources/) run on the build
# machine. A build for this machine makes them and names them in <build>/GorvanthHostTools.cmake; a cross
# build (the Windows one, tools/build-windows.sh) makes none and runs those of such a build instead, named
# by GORVANTH_HOST_TOOLS, under the same target names.

set(GORVANTH_HOST_TOOL_TARGETS
    gorvanth_resource_table
    gorvanth_resource_files
    gorvanth_wavetables
    gorvanth_presets
    gorvanth_art_tool)

if(CMAKE_CROSSCOMPILING)
    set(GORVANTH_HOST_TOOLS "" CACHE FILEPATH
        "GorvanthHostTools.cmake of a build for this machine, whose tools make the embedded data")
    if(NOT EXISTS "${GORVANTH_HOST_TOOLS}")
        message(FATAL_ERROR "A cross build runs the data tools of a build for this machine: set "
                            "GORVANTH_HOST_TOOLS to its GorvanthHostTools.cmake (tools/build-windows.sh does)")
    endif()
    include("${GORVANTH_HOST_TOOLS}")
endif()

# gorvanth_host_tool(NAME target SOURCES ... LIBS ...)
# A program of GORVANTH_HOST_TOOL_TARGETS: made by a build for this machine, imported by a cross build.
function(gorvanth_host_tool)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(CMAKE_CROSSCOMPILING)
        return()
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} gorvanth_warnings)
endfunction()

# Names the programs for cross builds; called once every folder is added.
function(gorvanth_export_host_tools)
    if(NOT CMAKE_CROSSCOMPILING)
        export(TARGETS ${GORVANTH_HOST_TOOL_TARGETS} FILE "${CMAKE_BINARY_DIR}/GorvanthHostTools.cmake")
    endif()
endfunction()
