#!/usr/bin/env bash
# Short fuzz runs of the tag library's readers and savers: builds the libFuzzer targets with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer, then runs each for a fixed time over a
# copy of the seeds in fuzz/seeds (the repository's seeds are never changed).
# Usage: scripts/fuzz.sh [SECONDS per target, default 60]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$here/build-fuzz"
CC=clang CXX=clang++ BUILD_TYPE=RelWithDebInfo \
    CMAKE_EXTRA="-DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON -DVELMORA_SANITIZE_ONLY_TAGLIB=ON ${CMAKE_EXTRA:-}" \
    VELMORA_TARGETS="fuzz_tag_files" "$here/scripts/setup.sh" "$build"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$here"/fuzz/seeds/* "$corpus"/
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/fuzz_tag_files" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 "$corpus" 2>&1 | tail -n 20
