# A patched copy of a folder of installed sources, made at configure time in the build tree: the installed
# files stay as they are, and the repository holds only the patch files. A build configures again, and so
# makes the copy anew, once a file of the folder or a patch changed, appeared or went. The patches apply in
# the order given, with paths below the folder's parent (a/<folder>/..., applied with -p1); a patch that no
# longer applies exactly (another release of the package) stops the configuration.

find_program(GORVANTH_PATCH patch)
if(NOT GORVANTH_PATCH)
    message(FATAL_ERROR "'patch' is needed to mend installed sources (tools/install-deps.sh installs it)")
endif()

# gorvanth_patched_copy(ORIGINAL folder PATCHES patch... INTO folder)
# Makes INTO/<name of ORIGINAL> a copy of ORIGINAL with the patches applied.
function(gorvanth_patched_copy)
    cmake_parse_arguments(ARG "" "ORIGINAL;INTO" "PATCHES" ${ARGN})
    get_filename_component(name "${ARG_ORIGINAL}" NAME)
    set(stage "${ARG_INTO}.stage")
    if(NOT ARG_PATCHES)
        message(FATAL_ERROR "no patches for ${ARG_ORIGINAL}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES})

    # A build configures again when a file of the folder is newer than the configuration, appears or goes, or
    # when a folder of it is: a package update keeps the files' times from the package, which can be older
    # than the configuration, but puts each file in place by renaming it, which makes its folder newer.
    file(GLOB_RECURSE originals CONFIGURE_DEPENDS LIST_DIRECTORIES true "${ARG_ORIGINAL}/*")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_ORIGINAL}" ${originals})

    file(REMOVE_RECURSE "${stage}")
    file(COPY "${ARG_ORIGINAL}" DESTINATION "${stage}")
    foreach(patch_file IN LISTS ARG_PATCHES)
        execute_process(
            COMMAND ${GORVANTH_PATCH} --batch --forward --fuzz=0 --no-backup-if-mismatch -p1 -d "${stage}"
                    -i "${patch_file}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch_file} does not apply to ${ARG_ORIGINAL}:\n${output}")
        endif()
    endforeach()

    # Only files whose contents changed are written, so that configuring again recompiles nothing; files that
    # the folder or its patches no longer have go, so that none of them is included in place of the folder's.
    file(GLOB_RECURSE files RELATIVE "${stage}" "${stage}/${name}/*")
    foreach(file IN LISTS files)
        get_filename_component(folder "${ARG_INTO}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${stage}/${file}" "${ARG_INTO}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(GLOB_RECURSE copied RELATIVE "${ARG_INTO}" "${ARG_INTO}/${name}/*")
    foreach(file IN LISTS copied)
        if(NOT file IN_LIST files)
            file(REMOVE "${ARG_INTO}/${file}")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${stage}")
endfunction()
