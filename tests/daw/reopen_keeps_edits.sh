#!/bin/sh
# Checks by hand, in Ardour 7 (Debian package "ardour", run headless through ardour7-lua), that a project
# whose Gorvanth instances were given a program and then edited keeps the edits when it is reopened.
#
#   reopen_keeps_edits.sh [path/to/Gorvanth.vst3]    (by default the bundle in build/)
#
# Environment:
#   REOPENS=8       how many times the project is reopened (every second one beside busy loops)
#   TRACKS=16       tracks, one Gorvanth each
#   SETTLE=3        seconds the engine runs after a reopen before the values are read
#   BUSY_LOOPS=3    how many "yes > /dev/null" loops run beside the busy reopens
#   PROGRAMS=0      do not choose programs, only edit (to tell the program change apart from the rest)
#   EDIT_AFTER=1    seconds the engine runs between an instance's program and its edits (0: edits at once)
#   CONTROL=1       end with a control reopen that chooses every program again (must count all as lost)
#   SLOW_HOST=1     run each reopen under gdb with a breakpoint that does nothing but stop and go on where Ardour's
#                   main thread hands a restored parameter value to the plug-in: the main thread then takes longer
#                   over each instance's restore, as on a loaded machine or in a big project, while the plug-in's
#                   own threads run at full speed (needs gdb)
#   IN_PROCESS=1    reopen inside one Ardour process (close the session, open it again) instead of starting
#                   Ardour afresh for every reopen
#   DAMAGE=cut      spoil every instance's saved state so that Ardour cannot use it ("cut": the chunk cut short,
#                   "empty": an empty chunk, "empty-component": an empty component state): Ardour then chooses the
#                   instance's last program and sets the saved parameter values, which must all stay
#   AGAIN=edits     instead of the reopens: give every instance program 12, edit three parameters ("edits") or
#                   randomize it through a MIDI controller ("randomize"), choose program 12 again, and count the
#                   instances that hold the program's values exactly (all must)
#   KEEP=1          keep the work folder (session, logs) instead of removing it
#   CARRY=1         reopen what the previous reopen saved; by default every reopen starts from the project as
#                   first saved, so each one is a trial of its own (the save after it is still checked)
#
# Everything (HOME, Ardour's config and cache, the plug-in copy, the session) lives in a fresh temporary folder,
# so the user's own settings and presets are neither read nor touched.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bundle=${1:-$here/../../build/Gorvanth_artefacts/RelWithDebInfo/VST3/Gorvanth.vst3}
reopens=${REOPENS:-8}
total_reopens=$reopens
tracks=${TRACKS:-16}
settle=${SETTLE:-3}
busy_loops=${BUSY_LOOPS:-3}

[ -d "$bundle" ] || { echo "no plug-in bundle at $bundle" >&2; exit 2; }
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (apt-get install ardour)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/reopen-keeps-edits.XXXXXX")
busy_pids=""

stop_busy() {
    for pid in $busy_pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $busy_pids; do wait "$pid" 2>/dev/null || true; done
    busy_pids=""
}

cleanup() {
    stop_busy
    if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/home" "$work/vst3"
cp -a "$bundle" "$work/vst3/"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
export VST3_PATH="$work/vst3"

# ardour7-lua only reads the plug-in cache; the scanner Ardour runs from its plug-in manager fills it.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$work/vst3/$(basename "$bundle")"

lua="$here/reopen_keeps_edits.lua"
session="$work/session"
expect="$work/expect.txt"
log="$work/log.txt"

run_lua() {
    # Ardour's and the plug-in's own chatter goes to the log; the script's lines go to the terminal too.
    ardour7-lua "$lua" "$@" >>"$log" 2>&1 || { echo "ardour7-lua $1 failed, see $log" >&2; tail -20 "$log" >&2; exit 1; }
}

run_check() {
    if [ "${SLOW_HOST:-0}" != 1 ]; then
        run_lua check "$@"
        return
    fi
    # ardour7-lua is a wrapper script: gdb runs the interpreter it starts, with the same environment.
    cat >"$work/slow-host.gdb" <<'GDB'
set pagination off
set confirm off
set print thread-events off
set breakpoint pending on
break Steinberg::VST3PI::set_parameter if $_thread == 1
commands
silent
continue
end
run
GDB
    LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
        ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp \
        gdb -q -batch -x "$work/slow-host.gdb" --args /usr/lib/ardour7/luasession "$lua" check "$@" >>"$log" 2>&1
    grep -q "^SUMMARY $4 " "$log" || { echo "the reopen under gdb failed, see $log" >&2; tail -20 "$log" >&2; exit 1; }
}

ardour7-lua -V 2>&1 | head -1
if [ -n "${AGAIN:-}" ]; then
    # The randomize controller is off until the plug-in's settings name one.
    mkdir -p "$HOME/.config/Velkor/Gorvanth"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<Settings><midi-control randomize-preset-cc-number="30"/></Settings>\n' \
        >"$HOME/.config/Velkor/Gorvanth/Gorvanth.settings"
    run_lua again "$session" again "$tracks" 12 "$AGAIN" 30
    grep -E '^(AGAIN|SUMMARY|NOTE|ERROR)' "$log" || true
    grep -q -E '^AGAIN ' "$log" && exit 1
    exit 0
fi
echo "creating the project: $tracks tracks"
if [ "${PROGRAMS:-1}" = 0 ]; then
    run_lua create "$session" reopen "$expect" "$tracks" no-programs "${EDIT_AFTER:-1}"
else
    run_lua create "$session" reopen "$expect" "$tracks" programs "${EDIT_AFTER:-1}"
fi
grep -E '^(G[0-9]+ |NOTE|ERROR)' "$log" || true
cp "$session/reopen.ardour" "$work/first-save.ardour"
if [ -n "${DAMAGE:-}" ]; then
    run_lua damage "$work/first-save.ardour" "$DAMAGE"
    grep -E '^damaged ' "$log" || true
fi

if [ "${IN_PROCESS:-0}" = 1 ]; then
    carry=""
    [ "${CARRY:-0}" = 1 ] && carry=carry
    run_lua reopen-in-process "$session" reopen "$expect" "$work/first-save.ardour" "$reopens" "$settle" \
        "$busy_loops" $carry
    grep -E "^(LOSS|NOTE|EARLY|SUMMARY|EDITS) inprocess" "$log" || true
    reopens=0
fi

i=1
while [ "$i" -le "$reopens" ]; do
    if [ $((i % 2)) -eq 0 ]; then
        label="reopen-$i-busy"
        n=0
        while [ "$n" -lt "$busy_loops" ]; do
            yes >/dev/null &
            busy_pids="$busy_pids $!"
            n=$((n + 1))
        done
    else
        label="reopen-$i-quiet"
    fi
    echo "== $label" >>"$log"
    [ "${CARRY:-0}" = 1 ] || cp "$work/first-save.ardour" "$session/reopen.ardour"
    run_check "$session" reopen "$expect" "$label" "$settle"
    stop_busy
    grep -E "^(LOSS|NOTE|EARLY|SUMMARY|EDITS) $label " "$log" || true
    i=$((i + 1))
done

if [ "${CONTROL:-1}" = 1 ]; then
    # Chooses another program and then each instance's own again after the reopen: every instance must
    # come out as "lost", or the comparison could not see a loss.
    cp "$work/first-save.ardour" "$session/reopen.ardour"
    run_lua check "$session" reopen "$expect" control "$settle"
    grep -E "^SUMMARY control " "$log" || true
fi

if grep -q -E '^LOSS (reopen|inprocess)' "$log"; then
    echo "RESULT: edits were lost (details above; log: $log)"
    KEEP=1
    exit 1
fi
echo "RESULT: every edit kept in all $total_reopens reopens"
