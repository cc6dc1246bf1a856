#!/usr/bin/env bash
# Configures and builds the whole tree (instrument, tests, benchmarks) in
# build/ with ccache. Extra arguments go to the build step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export CCACHE_BASEDIR="$root"
# Debug builds hash the working folder by default, which defeats the cache between clones; the debug
# information then names the folder of the first build, which only a debugger notices.
export CCACHE_NOHASHDIR=1
build_dir="${GORVANTH_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${GORVANTH_CMAKE_ARGS:-}
cmake --build "$build_dir" --parallel "$(nproc)" "$@"
