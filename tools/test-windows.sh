#!/usr/bin/env bash
# Builds the 64-bit Windows artefacts and the test suite for Windows (tools/build-windows.sh), then runs the
# suite under wine with ctest, headless: on a virtual X display for the tests that open windows, in a wine
# prefix of its own, build-windows/wine-prefix, where each test program runs with a local application-data
# and temporary folder of its own (tools/wine-run.sh). tests/left-out-on-windows.txt names the tests that do
# not run there, with the reasons. Test binaries named as arguments (host_tests) are the only ones built and
# run; without any, all are. GORVANTH_JOBS sets the parallel jobs of the build and of ctest (default: all cores);
# GORVANTH_CTEST_ARGS adds arguments to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

source tools/apt-packages.sh
install_missing_packages wine wine64 xvfb xauth
jobs="${GORVANTH_JOBS:-$(nproc)}"

bash tools/build-windows.sh
labels=()
if (($#)); then
    cmake --build build-windows/windows --parallel "$jobs" --target "$@"
    labels=(-L "^($(IFS='|'; echo "$*"))\$")
else
    cmake --build build-windows/windows --parallel "$jobs"
fi

# One wine server for the whole run, kept while test programs come and go.
export WINEPREFIX="$root/build-windows/wine-prefix" WINEDEBUG=-all
tools/wine-run.sh "$WINEPREFIX" cmd /c exit 0
wineserver -p 2>/dev/null || true # (a server already kept there says so and fails)
trap 'wineserver -k 2>/dev/null || true' EXIT

cd build-windows/windows
"$root/tools/own-display.sh" --own-display=1280x1024x24 \
    ctest --output-on-failure --timeout 600 --parallel "$jobs" "${labels[@]}" ${GORVANTH_CTEST_ARGS:-}
