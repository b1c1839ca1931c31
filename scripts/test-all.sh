#!/usr/bin/env bash
# Builds the library and runs every test, in each configuration: the plain build, AddressSanitizer
# with UndefinedBehaviorSanitizer, and ThreadSanitizer. Installs what is missing first.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh

failed=()

# run_leg NAME [CMAKE ARGUMENTS...]: configures build/NAME, builds it and runs its tests.
run_leg() {
    local name=$1
    shift
    local dir="$root/build/$name"
    echo "=== $name: configure and build"
    if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1; then
        cat "$dir.configure.log"
        failed+=("$name (configure)")
        return
    fi
    if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
        grep -E "error|Error" "$dir.build.log" | head -n 40 || tail -n 40 "$dir.build.log"
        failed+=("$name (build)")
        return
    fi
    echo "=== $name: tests"
    if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
        failed+=("$name (tests)")
    fi
}

mkdir -p build
run_leg linux
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_leg asan -DTAVROLINK_SANITIZER=address
TSAN_OPTIONS=halt_on_error=1 run_leg tsan -DTAVROLINK_SANITIZER=thread

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all configurations passed"
