#!/usr/bin/env bash
# Starts the standalone instrument and checks that it is still running after
# five seconds. Needs an X display (run under xvfb-run -a).
set -u
app="$1"
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

if [[ -z "${DISPLAY:-}" ]]; then
    echo "no X display: run under xvfb-run -a"
    exit 1
fi

"$app" >"$HOME/app.log" 2>&1 &
pid=$!
sleep 5
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo "standalone app still running after 5 s"
    exit 0
fi
wait "$pid"
echo "standalone app exited early with status $?:"
cat "$HOME/app.log"
exit 1
