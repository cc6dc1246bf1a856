#!/usr/bin/env bash
# The patch's block rendering of the Windows build under wine against the Linux build, side by side in one run:
# builds patch_block_timer (bench/patch/PatchBlockTimer.cpp, BM_FullPatchHeldNote's rig timed by itself) for
# both, runs the two in turn, pairs times, and prints each run, the medians and their ratio (the Windows build's
# time per sample over the Linux build's), with the copy of the block routine each runs.
#
#   bash bench/windows-against-linux.sh [--pairs P] [timer arguments, e.g. --block 64 --rounds 5 --seconds 1]
#
# GORVANTH_JOBS limits the build jobs (default: all cores); WINEPREFIX is build-windows/wine-prefix unless set
# (made when missing). The Linux build is build/, the Windows build build-windows/ (tools/build-windows.sh,
# configured with the benchmark programs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

pairs=3
if [[ "${1:-}" == "--pairs" ]]; then
    pairs="$2"
    shift 2
fi
jobs="${GORVANTH_JOBS:-$(nproc)}"

bash tools/build.sh --target patch_block_timer --parallel "$jobs" >/dev/null
GORVANTH_CMAKE_ARGS="-DGORVANTH_BUILD_BENCH=ON ${GORVANTH_CMAKE_ARGS:-}" GORVANTH_JOBS="$jobs" \
    bash tools/build-windows.sh patch_block_timer >/dev/null
linux=build/bench/patch/patch_block_timer
windows=build-windows/windows/bench/patch/patch_block_timer.exe

export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wine-prefix}"
export WINEDEBUG=-all
if [[ ! -d "$WINEPREFIX" ]]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
fi

# The median's time per sample of a run's output.
median_ns() { sed -n 's/^median: .*, \([0-9.]*\) ns per sample$/\1/p' <<<"$1"; }
copy_of() { sed -n 's/^copy: //p' <<<"$1"; }

linux_ns=()
windows_ns=()
for ((p = 1; p <= pairs; ++p)); do
    out=$("$linux" "$@")
    linux_ns+=("$(median_ns "$out")")
    linux_copy=$(copy_of "$out")
    echo "pair $p, Linux:   $(grep '^median' <<<"$out")"
    out=$(wine "$windows" "$@" | tr -d '\r')
    windows_ns+=("$(median_ns "$out")")
    windows_copy=$(copy_of "$out")
    echo "pair $p, Windows: $(grep '^median' <<<"$out")"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
l=$(median "${linux_ns[@]}")
w=$(median "${windows_ns[@]}")
echo "Linux build   (copy: $linux_copy): median $l ns per sample"
echo "Windows build (copy: $windows_copy), under wine: median $w ns per sample"
awk -v w="$w" -v l="$l" 'BEGIN { printf "Windows under wine / Linux, time per sample: %.2f\n", w / l }'
