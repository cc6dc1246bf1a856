#!/usr/bin/env bash
# Installs what is missing, builds the instrument and starts the standalone
# app. It opens a window, so it needs a display (or run it under xvfb-run -a).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh" --target Gorvanth_Standalone Gorvanth_VST3
exec "$root/build/Gorvanth_artefacts/RelWithDebInfo/Standalone/Gorvanth"
