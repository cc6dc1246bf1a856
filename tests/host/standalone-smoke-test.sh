#!/usr/bin/env bash
# Runs tests/host/standalone-smoke.sh on stand-ins for the app, all at once: a stand-in that keeps running
# and prints nothing alarming passes; one that prints a JUCE assertion or a sanitizer report while it keeps
# running fails, and so does one that exits early, each with the stand-in's output shown.
#   $1  the smoke script
set -u
smoke="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

# name | what the stand-in runs | the status expected | a line the smoke script's output must hold
cases=(
    "quiet|echo 'Gorvanth starting'; exec sleep 60|0|still running after 5 s"
    "juce-assertion|echo 'JUCE Assertion failure in juce_Component.cpp:1234' >&2; exec sleep 60|1|JUCE Assertion failure in juce_Component.cpp:1234"
    "thread-sanitizer|printf '==================\nWARNING: ThreadSanitizer: data race (pid=1)\n' >&2; exec sleep 60|1|WARNING: ThreadSanitizer: data race"
    "address-sanitizer|echo '==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x1' >&2; exec sleep 60|1|ERROR: AddressSanitizer: heap-use-after-free"
    "undefined-behaviour|echo 'Voice.cpp:12:5: runtime error: signed integer overflow' >&2; exec sleep 60|1|runtime error: signed integer overflow"
    "exits-early|echo 'no audio device'; exit 3|1|no audio device"
    "launcher|trap 'exit 143' TERM; echo 'Gorvanth starting'; sleep 60; echo 'the app was left running'|0|still running after 5 s"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name body _ _ <<<"$entry"
    printf '#!/usr/bin/env bash\n%s\n' "$body" >"$dir/$name"
    chmod +x "$dir/$name"
    # The stand-ins need no display; the smoke script only asks that one be named.
    DISPLAY=stand-in bash "$smoke" "$dir/$name" >"$dir/$name.out" 2>&1 &
    echo $! >"$dir/$name.pid"
done

failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name _ expected_status expected_line <<<"$entry"
    status=0
    wait "$(cat "$dir/$name.pid")" || status=$?
    if [[ "$status" != "$expected_status" ]] || ! grep -qF "$expected_line" "$dir/$name.out"; then
        echo "FAILED $name: status $status (expected $expected_status), output without \"$expected_line\":"
        sed 's/^/    /' "$dir/$name.out"
        failures=$((failures + 1))
    else
        echo "ok $name"
    fi
done
exit $((failures > 0))
