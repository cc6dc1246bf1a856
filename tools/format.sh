#!/usr/bin/env bash
# Formats C++ sources with the repository's .clang-format: the files given, or
# every tracked .h and .cpp file. Any other file is left alone, since
# clang-format takes a file it does not know (CMake, scripts) for C++ and
# mangles it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

files=()
if [ "$#" -gt 0 ]; then
    for file in "$@"; do
        case "$file" in
            *.h | *.cpp) files+=("$file") ;;
            *) echo "format.sh: not a C++ source, left alone: $file" >&2 ;;
        esac
    done
else
    while IFS= read -r -d '' file; do
        files+=("$file")
    done < <(git ls-files -z -- '*.h' '*.cpp')
fi

if [ "${#files[@]}" -gt 0 ]; then
    clang-format -i "${files[@]}"
fi
