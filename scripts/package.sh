#!/usr/bin/env bash
# Builds the Debian package velmora_VERSION_amd64.deb from the normal build (set up and built
# first when needed) and prints its path.
# Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$here/build"}
build_dir=$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)
"$here/scripts/setup.sh" "$build_dir" >&2
out="$build_dir/package"
mkdir -p "$out"
rm -f "$out"/velmora_*.deb
# Files in the package belong to root whoever builds it.
(cd "$out" && fakeroot cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" >&2)
rm -rf "$out/_CPack_Packages"
ls "$out"/velmora_*.deb
