#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build, run and test
# Gorvanth. Idempotent: packages already present are left alone.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
    build-essential cmake ninja-build ccache pkg-config git patch
    juce-modules-source
    nlohmann-json3-dev libreaderwriterqueue-dev libconcurrentqueue-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtk-3-dev libwebkit2gtk-4.0-dev
    xvfb xauth
    fonts-open-sans fonts-dseg fonts-material-design-icons-iconfont fonts-dejavu-core woff2
)

# Another apt process (a fresh machine's first updates) may hold the package locks for a while, and
# every apt call waits for them instead of stopping at once. apt-get waits for dpkg's lock by itself
# (DPkg::Lock::Timeout) but not for the package lists' or the download folder's lock, so a call that
# failed on a lock is tried again until the same deadline.
apt_lock_wait=1800
apt_get() {
    local deadline=$((SECONDS + apt_lock_wait)) errors status said=0
    errors=$(mktemp)
    while true; do
        status=0
        apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@" 2>"$errors" || status=$?
        if ((status == 0)) || ! grep -qE "Could not get lock|Unable to lock" "$errors" || ((SECONDS >= deadline)); then
            cat "$errors" >&2
            rm -f "$errors"
            return "$status"
        fi
        ((said)) || echo "Waiting for another apt process to release its lock ($(grep -m1 'Could not get lock' "$errors"))" >&2
        said=1
        sleep 5
    done
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! command -v npm >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends npm
fi

# Fonts that Debian does not package come from npm as plain archives.
npm_fonts=(@expo-google-fonts/nunito@0.4.2 @fontsource/doto@5.3.0)
deps="$root/.deps/npm"
mkdir -p "$deps"
for spec in "${npm_fonts[@]}"; do
    name="${spec%@*}"
    dest="$deps/${name//\//__}"
    if [[ ! -f "$dest/.done" ]]; then
        rm -rf "$dest" && mkdir -p "$dest"
        tarball=$(cd "$dest" && npm pack --silent "$spec" | tail -n 1)
        tar -xzf "$dest/$tarball" -C "$dest" --strip-components=1
        rm -f "$dest/$tarball"
        touch "$dest/.done"
    fi
done
