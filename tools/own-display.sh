#!/usr/bin/env bash
# Test launcher: runs a test on an X server of its own when its arguments hold "--own-display" (or
# "--own-display=WxHxDEPTH"; 1600x1200x24 by default), and as it is otherwise.
#
# Tests that use the keyboard focus, the clipboard or the pointer lose them to tests running at the same
# time on a shared server, so they get a server each. Xvfb picks a free display number itself
# (-displayfd): servers started side by side never race for one, as `xvfb-run -a` does.
set -euo pipefail

screen=""
args=()
for arg in "$@"; do
    case "$arg" in
    --own-display) screen="1600x1200x24" ;;
    --own-display=*) screen="${arg#--own-display=}" ;;
    *) args+=("$arg") ;;
    esac
done

if [[ -z "$screen" ]]; then
    exec "${args[@]}"
fi

dir="$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX")"
server=""
child=""

cleanup() {
    [[ -n "$child" ]] && kill "$child" 2>/dev/null || true
    if [[ -n "$server" ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server takes every cookie of its file whatever display the entry names; the client's entry is
# written once the number is known.
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
touch "$dir/server-auth" "$dir/client-auth"
xauth -q -f "$dir/server-auth" add ":0" . "$cookie"

# -noreset: by default the server resets whenever its last client leaves, and a reset closes every
# connection it has taken in but not yet set up. Tests sharing a server come and go all the time, so a test
# connecting at that moment lost its display, or died of SIGPIPE writing its set-up into the closed socket.
mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$dir/server-auth" 3>"$dir/number" \
    >"$dir/log" 2>&1 &
server=$!

# Blocks until the server names its display; a server that fails closes the pipe unnamed.
number=""
read -r number <"$dir/number" || true
if [[ -z "$number" ]]; then
    echo "own-display: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi

export DISPLAY=":$number"
export XAUTHORITY="$dir/client-auth"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

"${args[@]}" &
child=$!
status=0
wait "$child" || status=$?
child=""
exit "$status"
