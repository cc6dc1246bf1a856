#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with ctest
# under a virtual X display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
cd "$root/build"
xvfb-run -a ctest --output-on-failure --timeout 600 "$@"
