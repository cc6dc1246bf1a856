# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model: std::thread and std::mutex
# work). Everything the compiler brings (libgcc, libstdc++, winpthread) is linked statically, so that the
# plug-in's DLL and the app import only Windows' own DLLs and msvcrt. Used by tools/build-windows.sh.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GORVANTH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GORVANTH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GORVANTH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${GORVANTH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${GORVANTH_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${GORVANTH_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${GORVANTH_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries and headers of the target come from MinGW's root only; programs run at build time from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${GORVANTH_MINGW_TRIPLE})

# The build machine's header-only libraries (the lock-free queues, nlohmann-json, stb) serve any target. They
# are reached through a root of links to them alone, never through /usr/include, whose C library is Linux's.
set(_gorvanth_header_root "${CMAKE_BINARY_DIR}/header-only-root")
foreach(folder IN ITEMS include/readerwriterqueue include/concurrentqueue include/nlohmann include/stb
                        share/cmake/nlohmann_json)
    if(EXISTS "/usr/${folder}" AND NOT EXISTS "${_gorvanth_header_root}/usr/${folder}")
        get_filename_component(_gorvanth_parent "${_gorvanth_header_root}/usr/${folder}" DIRECTORY)
        file(MAKE_DIRECTORY "${_gorvanth_parent}")
        file(CREATE_LINK "/usr/${folder}" "${_gorvanth_header_root}/usr/${folder}" SYMBOLIC)
    endif()
endforeach()
list(APPEND CMAKE_FIND_ROOT_PATH "${_gorvanth_header_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_gorvanth_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_gorvanth_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_gorvanth_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_gorvanth_static_runtime}")
