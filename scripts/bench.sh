#!/usr/bin/env bash
# Builds the upload benchmark for one target and runs it: the Linux library, or the 32-bit or
# 64-bit Windows DLL under Wine in a temporary prefix. Not part of the test command.
#
# Usage: scripts/bench.sh [linux|win32|win64] [BENCHMARK OPTIONS...]   (default: linux)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
target=${1:-linux}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)

case "$target" in
linux) toolchain=() ;;
win32) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake") ;;
win64) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake") ;;
*)
    echo "usage: scripts/bench.sh [linux|win32|win64] [options]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh
[ "$target" = linux ] || scripts/install-deps.sh --windows

build="$root/build/bench-$target"
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVROLINK_BENCH=ON "${toolchain[@]}" \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target bench_upload AddInNative >"$build/build.log" 2>&1 ||
    { grep -E "error|Error" "$build/build.log" | head -n 40 >&2; exit 1; }

cd "$build/bin"
if [ "$target" = linux ]; then
    exec ./bench_upload "$@"
fi
# shellcheck source=wine-prefix.sh
. "$root/scripts/wine-prefix.sh"
trap end_wine_prefix EXIT
start_wine_prefix "$build/wine.log" || { echo "Wine cannot create its prefix" >&2; exit 1; }
status=0
wine ./bench_upload.exe "$@" || status=$?
exit $status
