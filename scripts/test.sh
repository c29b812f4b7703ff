#!/usr/bin/env bash
# Set up, build and run every test: the source checks, the normal build and its tests, the same
# tests built with AddressSanitizer + UndefinedBehaviorSanitizer, and short fuzz runs of the tag
# library's readers and savers. Each phase's time is printed at the end, also after a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

phase_names=()
phase_secs=()
phase_start=
report_phases() {
    local status=$?
    # A phase that failed has not recorded its time yet.
    [ -z "$phase_start" ] || phase_secs[-1]=$((SECONDS - phase_start))
    if ((${#phase_names[@]})); then
        echo "test.sh: phase times"
        for i in "${!phase_names[@]}"; do
            printf '  %-26s %5d s\n' "${phase_names[$i]}" "${phase_secs[$i]}"
        done
        printf '  %-26s %5d s\n' "total" "$SECONDS"
    fi
    exit "$status"
}
trap report_phases EXIT
# phase NAME COMMAND...: runs the command and records how long it took.
phase() {
    phase_names+=("$1")
    phase_secs+=(0)
    phase_start=$SECONDS
    shift
    "$@"
    phase_secs[-1]=$((SECONDS - phase_start))
    phase_start=
}

phase "set up and build" "$here/scripts/setup.sh" "$here/build"
phase "source checks" "$here/scripts/check_sources.sh"
export QT_QPA_PLATFORM=offscreen
phase "tests" ctest --test-dir "$here/build" --output-on-failure --no-tests=error -j2

phase "sanitizer build" env BUILD_TYPE=Debug \
    CMAKE_EXTRA="-DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF ${CMAKE_EXTRA:-}" \
    "$here/scripts/setup.sh" "$here/build-asan"
# Leaks of the platform libraries (GLib's and GStreamer's type system, fontconfig, Qt's
# plug-in cache) live as long as the process by design; ours are still reported.
phase "sanitizer tests" env ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS=suppressions="$here/scripts/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j2 --timeout 600

phase "fuzz" "$here/scripts/fuzz.sh" "${VELMORA_FUZZ_SECONDS:-60}"
