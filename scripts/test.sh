#!/usr/bin/env bash
# Set up, build and run every test: the normal build, then the sanitizer build of the tag library
# (AddressSanitizer + UndefinedBehaviorSanitizer over the readers and the mutation test).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build" --output-on-failure --no-tests=error -j2
BUILD_TYPE=Debug CMAKE_EXTRA="-DVELMORA_SANITIZE=ON -DVELMORA_SANITIZE_ONLY_TAGLIB=ON" \
    "$here/scripts/setup.sh" "$here/build-asan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j2
