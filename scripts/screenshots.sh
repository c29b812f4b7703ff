#!/usr/bin/env bash
# Saves the windows of the program as PNGs: builds the screenshot tool, then runs it under Xvfb
# over a generated library. Installs Xvfb and a CJK font with apt-get when they are missing.
# Usage: scripts/screenshots.sh [OUTPUT_DIR] [NAME...]   (default OUTPUT_DIR: build/screenshots)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-"$here/build"}
out=${1:-"$build_dir/screenshots"}
shift || true

missing=()
command -v xvfb-run >/dev/null || missing+=(xvfb xauth)
fc-list :lang=zh 2>/dev/null | grep -q . || missing+=(fonts-wqy-microhei)
if ((${#missing[@]})); then
    echo "screenshots: installing ${missing[*]}" >&2
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

[ -f "$build_dir/build.ninja" ] || "$here/scripts/setup.sh" "$build_dir"
cmake --build "$build_dir" --target larvessa-screenshots larvessa
mkdir -p "$out"
export LANG=${LANG:-C.UTF-8}
xvfb-run -a -s "-screen 0 1280x900x24" \
    "$build_dir/src/app/tools/larvessa-screenshots" "$out" "$@"
echo "screenshots: saved in $out"
