# Run by ctest (cmake -P): fails when a folder of the system includes a header from a folder above it.
#   SOURCE_DIR  the repository root
#   FOLDERS     the folders of the system, as in GORVANTH_FOLDERS (';'-separated)
#
# The rules, one per line of the table: "<folder>|<folder above it>|<file allowed to include it anyway>".
# A folder given as "*" stands for every folder outside the one above.
cmake_minimum_required(VERSION 3.22)

set(rules
    "*|gui/|plugin/PluginEntry.cpp"
    "presets|plugin/|"
    "presets|samples/|"
    "presets|sequence/|")

set(faults "")
foreach(folder IN LISTS FOLDERS)
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(rule IN LISTS rules)
            string(REPLACE "|" ";" parts "${rule}")
            list(GET parts 0 ruleFolder)
            list(GET parts 1 above)
            list(GET parts 2 allowed)
            if(source STREQUAL allowed OR source MATCHES "^${above}")
                continue()
            endif()
            if(NOT ruleFolder STREQUAL "*")
                if(NOT source MATCHES "^${ruleFolder}/")
                    continue()
                endif()
            endif()
            foreach(line IN LISTS includes)
                if(line MATCHES "#[ \t]*include[ \t]*\"${above}")
                    string(STRIP "${line}" line)
                    list(APPEND faults "${source}: ${line}")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Includes that point up:\n  ${text}")
endif()
message(STATUS "Every include points down.")
