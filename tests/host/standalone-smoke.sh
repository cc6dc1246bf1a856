#!/usr/bin/env bash
# Starts the standalone instrument and checks that it is still running after five seconds and that it
# printed no JUCE assertion (the build logs them) and no sanitizer report meanwhile; shows the app's output
# when it fails. Needs an X display (run under xvfb-run -a).
#   standalone-smoke.sh [launcher...] app     the launcher, such as tools/wine-run.sh <prefix>, runs the app
set -u
app=("$@")
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

# What the app prints when it fails while it keeps running: JUCE's assertions, ThreadSanitizer's reports,
# AddressSanitizer's and LeakSanitizer's errors and UndefinedBehaviorSanitizer's runtime errors.
faults='JUCE Assertion failure|WARNING: ThreadSanitizer|ERROR: (Address|Leak)Sanitizer|runtime error:'

if [[ -z "${DISPLAY:-}" ]]; then
    echo "no X display: run under xvfb-run -a"
    exit 1
fi

"${app[@]}" >"$HOME/app.log" 2>&1 &
pid=$!
sleep 5
if kill -0 "$pid" 2>/dev/null; then
    # A launcher waits for the app it runs before it heeds a signal: the app, its child, ends first. (Only
    # that: processes the app started, such as wine's desktop process, may serve others.)
    for child in $(ps -o pid= --ppid "$pid"); do
        kill "$child" 2>/dev/null
    done
    kill "$pid"
    wait "$pid" 2>/dev/null
    if grep -qE "$faults" "$HOME/app.log"; then
        echo "standalone app printed a JUCE assertion or a sanitizer report while it ran:"
        cat "$HOME/app.log"
        exit 1
    fi
    echo "standalone app still running after 5 s"
    exit 0
fi
wait "$pid"
echo "standalone app exited early with status $?:"
cat "$HOME/app.log"
exit 1
