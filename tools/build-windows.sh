#!/usr/bin/env bash
# Builds Gorvanth for 64-bit Windows on this Debian machine with MinGW-w64, into build-windows/:
#   build-windows/Gorvanth.vst3   the VST 3 bundle (Contents/x86_64-win/Gorvanth.vst3, a self-contained DLL)
#   build-windows/Gorvanth.exe    the standalone app
# Installs what is missing (Debian packages only). The programs that make the embedded data run on this
# machine: they are built first for it in build-windows/host, then the cross build in build-windows/windows
# runs them (cmake/HostTools.cmake). Extra arguments go to the cross build's build step.
# GORVANTH_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash tools/install-deps.sh
source tools/apt-packages.sh
install_missing_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev libstb-dev

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
out=build-windows
jobs="${GORVANTH_JOBS:-$(nproc)}"
build_type=RelWithDebInfo

cmake -S . -B "$out/host" -G Ninja -DCMAKE_BUILD_TYPE=$build_type \
    -DGORVANTH_BUILD_TESTS=OFF -DGORVANTH_BUILD_BENCH=OFF
cmake --build "$out/host" --parallel "$jobs" --target \
    gorvanth_resource_table gorvanth_resource_files gorvanth_wavetables gorvanth_presets gorvanth_art_tool

# Debian's JUCE CMake package, which MinGW's find root would hide; its juceaide runs on this machine.
juce_dir="$(dirname "$(dpkg -L juce-modules-source | grep -m1 '/JUCEConfig.cmake$')")"
cmake -S . -B "$out/windows" -G Ninja -DCMAKE_BUILD_TYPE=$build_type \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DJUCE_DIR="$juce_dir" \
    -DGORVANTH_HOST_TOOLS="$root/$out/host/GorvanthHostTools.cmake" \
    -DGORVANTH_BUILD_TESTS=ON -DGORVANTH_BUILD_BENCH=OFF \
    ${GORVANTH_CMAKE_ARGS:-}
cmake --build "$out/windows" --parallel "$jobs" --target Gorvanth_VST3 Gorvanth_Standalone "$@"

# The artefacts, without their debug information, beside the build trees.
artefacts="$out/windows/Gorvanth_artefacts/$build_type"
rm -rf "$out/Gorvanth.vst3" "$out/Gorvanth.exe"
cp -r "$artefacts/VST3/Gorvanth.vst3" "$out/Gorvanth.vst3"
cp "$artefacts/Standalone/Gorvanth.exe" "$out/Gorvanth.exe"
x86_64-w64-mingw32-strip --strip-debug "$out/Gorvanth.vst3/Contents/x86_64-win/Gorvanth.vst3" "$out/Gorvanth.exe"

# Self-contained: the DLL and the app import Windows' own DLLs and msvcrt only (nothing of MinGW's runtime
# or zlib beside them), and the DLL exports the VST 3 entry points.
dll="$out/Gorvanth.vst3/Contents/x86_64-win/Gorvanth.vst3"
for binary in "$dll" "$out/Gorvanth.exe"; do
    foreign=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p' |
        grep -iE 'libstdc|libgcc|winpthread|zlib|libz|mingw' || true)
    if [[ -n "$foreign" ]]; then
        echo "$binary needs DLLs that Windows does not have: $foreign" >&2
        exit 1
    fi
done
exports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
for entry in GetPluginFactory InitDll ExitDll; do
    if ! grep -qE "^\s*\[\s*[0-9]+\]\s+$entry$" <<<"$exports"; then
        echo "$dll does not export $entry" >&2
        exit 1
    fi
done
echo "Built $out/Gorvanth.vst3 and $out/Gorvanth.exe"
