# Copies the fonts and faces of the resource manifest from the installed packages into
# the build tree under their embedded file names, with the licence texts beside them.
#
# cmake -DMANIFEST=<manifest> -DDEPS_DIR=<repo>/.deps -DOUTPUT_DIR=<dir>
#       -DWOFF2_DECOMPRESS=<program> -DSTAMP=<file> -P StageFonts.cmake

foreach(var MANIFEST DEPS_DIR OUTPUT_DIR WOFF2_DECOMPRESS STAMP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "StageFonts.cmake needs -D${var}=...")
    endif()
endforeach()

set(licences
    "Nunito-OFL.txt|@deps@/npm/@expo-google-fonts__nunito/LICENSE_FONT"
    "DotMatrix-Doto-OFL.txt|@deps@/npm/@fontsource__doto/LICENSE"
    "OpenSans-copyright.txt|/usr/share/doc/fonts-open-sans/copyright"
    "LcdDots-DSEG-copyright.txt|/usr/share/doc/fonts-dseg/copyright"
    "FontAudio-MaterialIcons-copyright.txt|/usr/share/doc/fonts-material-design-icons-iconfont/copyright"
    "DejaVuSans-copyright.txt|/usr/share/doc/fonts-dejavu-core/copyright")

function(resolve out path)
    string(REPLACE "@deps@" "${DEPS_DIR}" path "${path}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${path} is missing: run tools/install-deps.sh")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${OUTPUT_DIR}/licences" "${OUTPUT_DIR}/woff2")
file(STRINGS "${MANIFEST}" lines REGEX "^(font|face)[ \t]*\\|")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^(font|face)[ \t]*\\|[ \t]*([^|]*[^ \t|])[ \t]*\\|[ \t]*([^|]*[^ \t|]).*$" "\\2|\\3" fields "${line}")
    string(REPLACE "|" ";" fields "${fields}")
    list(GET fields 0 name)
    list(GET fields 1 source)
    resolve(source "${source}")

    if(source MATCHES "\\.woff2$")
        # woff2_decompress writes <stem>.ttf beside its input.
        get_filename_component(stem "${name}" NAME_WE)
        file(COPY_FILE "${source}" "${OUTPUT_DIR}/woff2/${stem}.woff2")
        execute_process(COMMAND "${WOFF2_DECOMPRESS}" "${OUTPUT_DIR}/woff2/${stem}.woff2"
            RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
        if(NOT result EQUAL 0 OR NOT EXISTS "${OUTPUT_DIR}/woff2/${stem}.ttf")
            message(FATAL_ERROR "woff2_decompress failed on ${source}: ${errors}")
        endif()
        file(RENAME "${OUTPUT_DIR}/woff2/${stem}.ttf" "${OUTPUT_DIR}/${name}")
    else()
        file(COPY_FILE "${source}" "${OUTPUT_DIR}/${name}")
    endif()
endforeach()

foreach(licence IN LISTS licences)
    string(REPLACE "|" ";" fields "${licence}")
    list(GET fields 0 name)
    list(GET fields 1 source)
    resolve(source "${source}")
    file(COPY_FILE "${source}" "${OUTPUT_DIR}/licences/${name}")
endforeach()

file(WRITE "${STAMP}" "done\n")
