#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with ctest
# on a virtual X display. Tests that use the keyboard focus, the clipboard or
# the pointer bring a display of their own (tools/own-display.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
cd "$root/${GORVANTH_BUILD_DIR:-build}"
"$root/tools/own-display.sh" --own-display=1280x1024x24 ctest --output-on-failure --timeout 600 "$@"
