#!/usr/bin/env bash
# Builds the library and runs every test, in each configuration: the plain build, AddressSanitizer
# with UndefinedBehaviorSanitizer, ThreadSanitizer, and the 32-bit and 64-bit Windows DLLs
# (cross-built with MinGW-w64, every test run under Wine). The plain Linux build and the two
# Windows builds are then packed with CPack and their packages tested unpacked
# (scripts/test-package.sh). Installs what is missing first. Exits non-zero on any failure.
#
# TAVROLINK_SKIP_WINDOWS=1 leaves out the two Windows configurations on purpose (for a machine
# without root, where MinGW-w64 and Wine cannot be installed); under CI=true it is ignored.
# TAVROLINK_TINYXML2_SOURCE_DIR=folder builds the Windows tinyxml2 from that folder instead of
# Debian's source package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

windows=run
if [ "${TAVROLINK_SKIP_WINDOWS:-0}" != 0 ]; then
    if [ "${CI:-}" = true ]; then
        echo "TAVROLINK_SKIP_WINDOWS is ignored under CI: the Windows configurations run too"
    else
        windows=skip
    fi
fi

failed=()
timings=()
mkdir -p build

scripts/install-deps.sh
if [ $windows = run ] && ! why=$(scripts/install-deps.sh --windows 2>&1 >/dev/null); then
    echo "=== win32, win64: cannot be set up (${why//$'\n'/ }); TAVROLINK_SKIP_WINDOWS=1 skips them"
    failed+=("win32, win64 (set-up)")
    windows=none
fi

# run_leg NAME [CMAKE ARGUMENTS...]: configures build/NAME, builds it and runs its tests.
run_leg() {
    local name=$1
    shift
    local dir="$root/build/$name"
    local started=$SECONDS
    echo "=== $name: configure and build"
    if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1; then
        cat "$dir.configure.log"
        failed+=("$name (configure)")
    elif ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
        grep -E "error|Error" "$dir.build.log" | head -n 40 || tail -n 40 "$dir.build.log"
        failed+=("$name (build)")
    else
        echo "=== $name: tests"
        if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
            failed+=("$name (tests)")
        fi
    fi
    timings+=("$name $((SECONDS - started))s")
}

# package_leg NAME: packs the leg's build and tests the package unpacked, unless it did not build.
package_leg() {
    local name=$1
    local started=$SECONDS
    case " ${failed[*]:-} " in
    *" $name (configure)"* | *" $name (build)"*) return 0 ;;
    esac
    echo "=== $name: package"
    if ! scripts/test-package.sh "$root/build/$name"; then
        failed+=("$name (package)")
    fi
    timings+=("$name-package $((SECONDS - started))s")
}

run_leg linux
package_leg linux
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_leg asan -DTAVROLINK_SANITIZER=address
TSAN_OPTIONS=halt_on_error=1 run_leg tsan -DTAVROLINK_SANITIZER=thread

# ---- Windows: MinGW-w64 cross builds, tests under Wine ----

# One Wine prefix for the whole run, made as scripts/wine-prefix.sh makes one.
# shellcheck source=wine-prefix.sh
. "$root/scripts/wine-prefix.sh"
trap end_wine_prefix EXIT

if [ $windows = run ]; then
    tinyxml2_source=()
    if [ -n "${TAVROLINK_TINYXML2_SOURCE_DIR:-}" ]; then
        tinyxml2_source=(-DTAVROLINK_TINYXML2_SOURCE_DIR="$TAVROLINK_TINYXML2_SOURCE_DIR")
    fi
    if ! start_wine_prefix "$root/build/wine.log"; then
        echo "=== win32, win64: Wine cannot create its prefix (see build/wine.log)"
        failed+=("win32, win64 (Wine)")
    else
        run_leg win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
            "${tinyxml2_source[@]}"
        package_leg win32
        run_leg win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake" \
            "${tinyxml2_source[@]}"
        package_leg win64
    fi
elif [ $windows = skip ]; then
    echo "=== win32, win64: skipped (TAVROLINK_SKIP_WINDOWS)"
fi

echo "=== times: ${timings[*]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all configurations passed"
