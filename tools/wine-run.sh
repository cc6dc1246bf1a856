#!/usr/bin/env bash
# Test launcher of the Windows build: wine-run.sh <wine prefix> <program.exe> [arguments...]
# Runs a Windows program under wine with a local application-data folder and a temporary folder of its own,
# as tests on Linux point HOME at a folder of their own: the prefix's user finds its "Local AppData" and its
# TEMP and TMP where the variables GORVANTH_LOCAL_APP_DATA and GORVANTH_TEMP say, which each run sets to fresh
# folders, removed after. Programs a run starts inherit its folders. The prefix is made once, by the first
# run that finds none; keep its wineserver running (wineserver -p) while many runs come and go.
set -euo pipefail

prefix="$1"
shift

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No prompt to install wine's Mono or Gecko (nothing here needs .NET or wine's own browser engine).
export WINEDLLOVERRIDES="mscoree,mshtml="

if [[ ! -f "$prefix/.made" ]]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [[ ! -f "$prefix/.made" ]]; then
            rm -rf "$prefix"
            wineboot -i >/dev/null 2>&1
            wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
                /v 'Local AppData' /t REG_EXPAND_SZ /d '%GORVANTH_LOCAL_APP_DATA%' /f >/dev/null 2>&1
            for variable in TEMP TMP; do
                wine reg add 'HKCU\Environment' /v $variable /t REG_EXPAND_SZ /d '%GORVANTH_TEMP%' /f \
                    >/dev/null 2>&1
            done
            wineserver -w
            touch "$prefix/.made"
        fi
    ) 9>"$prefix.lock"
fi

run="$(mktemp -d "${TMPDIR:-/tmp}/gorvanth-wine-run.XXXXXX")"
trap 'rm -rf "$run"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkdir "$run/LocalAppData" "$run/Temp"

# Unix paths reach Windows programs through drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export GORVANTH_LOCAL_APP_DATA="$(windows_path "$run/LocalAppData")"
export GORVANTH_TEMP="$(windows_path "$run/Temp")"

status=0
wine "$@" || status=$?
exit "$status"
