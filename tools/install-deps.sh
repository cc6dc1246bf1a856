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

source "$root/tools/apt-packages.sh"
install_missing_packages "${packages[@]}"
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
