# Run by ctest (cmake -P): a small project has cmake/JucePatches.cmake patch a module of one source file and
# one header, and each build after the module changed compiles the changed module with the patch applied; a
# second module, whose source a library of the project compiles itself, is compiled patched all along.
#   SOURCE_DIR      the repository root
#   WORK_DIR        a folder of this test's own, emptied first
#   GENERATOR       the generator of the build tree that runs the test
#   MAKE_PROGRAM    its build program
#   CXX_COMPILER    its C++ compiler
#   TOOLCHAIN_FILE  its toolchain file, if any (a cross build's)
#   LAUNCHER        what runs its programs, if anything (wine's launcher in the Windows build), "|" between words
cmake_minimum_required(VERSION 3.22)

set(modules "${WORK_DIR}/modules")
set(module "${modules}/fake_module")
set(project "${WORK_DIR}/project")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

# The module's source, with WORD as given; the patch sets SUFFIX, some lines away from WORD.
function(write_module_source word)
    string(CONFIGURE [==[
#if __has_include(<fake_module/fake_extra.h>)
 #include <fake_module/fake_extra.h>
#else
 #define EXTRA ""
#endif

#define WORD "@word@"

// The patch mends the line below.
//
//
#define SUFFIX ""
//
//
//
const char* moduleText() { return WORD SUFFIX EXTRA; }
]==] text @ONLY)
    file(WRITE "${module}/fake_module.cpp" "${text}")
endfunction()

write_module_source(one)
file(WRITE "${module}/fake_extra.h" "#define EXTRA \"+extra\"\n")
file(WRITE "${project}/cmake/juce-patches/fake_module/01-suffix.patch" [==[
--- a/fake_module/fake_module.cpp
+++ b/fake_module/fake_module.cpp
@@ -9,7 +9,7 @@
 // The patch mends the line below.
 //
 //
-#define SUFFIX ""
+#define SUFFIX "+patched"
 //
 //
 //
]==])
# The second module's source says "+compiled" once patched.
file(WRITE "${modules}/fake_compiled/fake_compiled.cpp" [==[
// The patch mends the line below.
const char* compiledText() { return ""; }
]==])
file(WRITE "${project}/cmake/juce-patches/fake_compiled/01-text.patch" [==[
--- a/fake_compiled/fake_compiled.cpp
+++ b/fake_compiled/fake_compiled.cpp
@@ -1,2 +1,2 @@
 // The patch mends the line below.
-const char* compiledText() { return ""; }
+const char* compiledText() { return "+compiled"; }
]==])
file(WRITE "${project}/main.cpp" [==[
#include <cstdio>
const char* moduleText();
const char* compiledText();
int main() { std::printf("%s%s\n", moduleText(), compiledText()); }
]==])

# As JUCE's targets do: the module's target names its folder, and an interface library hands out its source.
string(CONFIGURE [==[
cmake_minimum_required(VERSION 3.22)
project(PatchedModule LANGUAGES CXX)
include("@SOURCE_DIR@/cmake/JucePatches.cmake")

add_library(juce::fake_module INTERFACE IMPORTED)
set_target_properties(juce::fake_module PROPERTIES
    INTERFACE_JUCE_MODULE_PATH "@modules@"
    INTERFACE_INCLUDE_DIRECTORIES "@modules@")
add_library(fake_module_sources INTERFACE)
target_sources(fake_module_sources INTERFACE "@module@/fake_module.cpp")
target_link_libraries(fake_module_sources INTERFACE juce::fake_module)

# As cmake/JuceLibraries.cmake does: a static library compiles the other module's source itself.
add_library(juce::fake_compiled INTERFACE IMPORTED)
set_target_properties(juce::fake_compiled PROPERTIES
    INTERFACE_JUCE_MODULE_PATH "@modules@"
    INTERFACE_INCLUDE_DIRECTORIES "@modules@")
add_library(compiled STATIC "@modules@/fake_compiled/fake_compiled.cpp")
target_link_libraries(compiled PUBLIC juce::fake_compiled)

add_executable(program main.cpp)
target_link_libraries(program PRIVATE fake_module_sources compiled)
gorvanth_patch_juce_module(MODULE fake_module SOURCES_OF fake_module_sources FOR program)
gorvanth_patch_juce_module(MODULE fake_compiled SOURCES_OF compiled FOR compiled)
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/program-path.txt" CONTENT "$<TARGET_FILE:program>")
]==] text @ONLY)
file(WRITE "${project}/CMakeLists.txt" "${text}")

set(compiler "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
if(TOOLCHAIN_FILE)
    set(compiler "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
string(REPLACE "|" ";" launcher "${LAUNCHER}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${build}" -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
            "${compiler}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the project does not configure:\n${output}")
endif()

set(failures 0)

# Builds, runs the program and checks what it says; the build's output is in the variable "output".
function(build_and_expect step expected)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    set(output "${output}" PARENT_SCOPE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${step}: the build failed:\n${output}")
    endif()
    file(READ "${build}/program-path.txt" program)
    execute_process(COMMAND ${launcher} "${program}" OUTPUT_VARIABLE said OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT said STREQUAL expected)
        message(SEND_ERROR "${step}: the program says \"${said}\" where \"${expected}\" was expected; the build said:\n${output}")
        math(EXPR failures "${failures} + 1")
        set(failures ${failures} PARENT_SCOPE)
    endif()
endfunction()

build_and_expect("first build" "one+patched+extra+compiled")

write_module_source(two)
build_and_expect("the module's source changed" "two+patched+extra+compiled")

# The copy must not keep a header that the module no longer has: it would be included instead of none.
file(REMOVE "${module}/fake_extra.h")
build_and_expect("the module's header removed" "two+patched+compiled")

file(WRITE "${module}/fake_added.h" "// added\n")
build_and_expect("a header added to the module" "two+patched+compiled")
if(NOT EXISTS "${build}/juce-patched/modules/fake_module/fake_added.h")
    message(SEND_ERROR "a header added to the module: the copy does not have it")
    math(EXPR failures "${failures} + 1")
endif()

# A package update puts each file in place by renaming it, with the time it had in the package: older than
# the build tree.
write_module_source(three)
file(RENAME "${module}/fake_module.cpp" "${WORK_DIR}/fake_module.cpp.new")
execute_process(COMMAND touch -d "2001-01-01 00:00:00" "${WORK_DIR}/fake_module.cpp.new")
file(RENAME "${WORK_DIR}/fake_module.cpp.new" "${module}/fake_module.cpp")
build_and_expect("the module's source replaced by an older one, as a package update does" "three+patched+compiled")

build_and_expect("nothing changed" "three+patched+compiled")
if(GENERATOR STREQUAL "Ninja" AND NOT output MATCHES "no work to do")
    message(SEND_ERROR "nothing changed: the build did something all the same:\n${output}")
    math(EXPR failures "${failures} + 1")
endif()

if(failures EQUAL 0)
    file(REMOVE_RECURSE "${WORK_DIR}")
endif()
message(STATUS "${failures} checks failed")
