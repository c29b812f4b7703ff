#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs (only those missing), then configures and
# builds (everything, or the targets named in VELMORA_TARGETS).
# Usage: scripts/setup.sh [BUILD_DIR] [CMAKE_PRESET]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$here/build"}
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libsqlite3-dev libicu-dev libpcre2-dev libopencc-dev opencc
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav shared-mime-info
    libgtest-dev libgmock-dev libbenchmark-dev libtag1-dev dbus-daemon
    clang clang-format libclang-rt-14-dev zlib1g-dev ccache locales qt6-translations-l10n
    ffmpeg flac opus-tools vorbis-tools python3-mutagen lame wavpack
    python3 librsvg2-bin appstream desktop-file-utils fakeroot dpkg-dev lintian debootstrap
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}" >&2
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA:-} >/dev/null
# VELMORA_TARGETS limits the build to those targets (scripts/run.sh builds only what it runs).
if [ -n "${VELMORA_TARGETS:-}" ]; then
    # shellcheck disable=SC2086
    cmake --build "$build_dir" --target ${VELMORA_TARGETS}
else
    cmake --build "$build_dir"
fi
