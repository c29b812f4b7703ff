#!/usr/bin/env bash
# Set up, build and run every test: the source checks, the normal build and its tests, the same
# tests built with AddressSanitizer + UndefinedBehaviorSanitizer, and short fuzz runs of the tag
# library's readers and savers.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/check_sources.sh"
"$here/scripts/setup.sh" "$here/build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build" --output-on-failure --no-tests=error -j2

BUILD_TYPE=Debug CMAKE_EXTRA="-DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF ${CMAKE_EXTRA:-}" \
    "$here/scripts/setup.sh" "$here/build-asan"
# Leaks of the platform libraries (GLib's and GStreamer's type system, fontconfig, Qt's
# plug-in cache) live as long as the process by design; ours are still reported.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$here/scripts/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j2 --timeout 600

"$here/scripts/fuzz.sh" "${VELMORA_FUZZ_SECONDS:-60}"
