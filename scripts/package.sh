#!/usr/bin/env bash
# Builds the three release packages, each in a clean build folder, and tests each one unpacked
# (scripts/test-package.sh; the Windows ones under Wine):
#   build/package-linux  tavrolink-VERSION-linux-x86_64.tar.gz
#   build/package-win32  tavrolink-VERSION-win32.zip  (MinGW-w64, 32-bit)
#   build/package-win64  tavrolink-VERSION-win64.zip  (MinGW-w64, 64-bit)
# each with its SHA-256 sum file beside it, then puts all of them in build/packages/.
# Installs what is missing first. The tests are scripts/test-all.sh's job, which packs and
# tests the same packages from the builds that it has tested.
#
# TAVROLINK_TINYXML2_SOURCE_DIR=folder builds the Windows tinyxml2 from that folder instead of
# Debian's source package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
    echo "note: the work tree has changes that are not committed; the packages hold them too"
fi

scripts/install-deps.sh --windows

. scripts/wine-prefix.sh
trap end_wine_prefix EXIT
# An interrupted run ends through the exit trap too.
trap "exit 1" INT TERM HUP
mkdir -p build
if ! start_wine_prefix "$root/build/package-wine.log"; then
    echo "Wine cannot create its prefix (see build/package-wine.log)" >&2
    exit 1
fi

tinyxml2_source=()
if [ -n "${TAVROLINK_TINYXML2_SOURCE_DIR:-}" ]; then
    tinyxml2_source=(-DTAVROLINK_TINYXML2_SOURCE_DIR="$TAVROLINK_TINYXML2_SOURCE_DIR")
fi

packages="$root/build/packages"
rm -rf "$packages"
mkdir -p "$packages"

# package NAME [CMAKE ARGUMENTS...]: builds build/package-NAME from nothing, makes and tests
# its package, and copies it with its sum file to build/packages.
package() {
    local name=$1
    shift
    local dir="$root/build/package-$name"
    rm -rf "$dir"
    echo "=== $name: configure and build in build/package-$name"
    if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLINK_TESTS=OFF "$@" \
        >"$dir.configure.log" 2>&1; then
        cat "$dir.configure.log" >&2
        exit 1
    fi
    if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
        grep -E "error|Error" "$dir.build.log" | head -n 40 >&2 || tail -n 40 "$dir.build.log" >&2
        exit 1
    fi
    scripts/test-package.sh "$dir"
    cp "$dir"/packages/tavrolink-* "$packages/"
}

package linux
package win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" "${tinyxml2_source[@]}"
package win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake" "${tinyxml2_source[@]}"

echo "=== the packages, in build/packages:"
cd "$packages"
for file in tavrolink-*; do
    [[ $file == *.sha256 ]] && continue
    printf '  %-40s %9d bytes\n' "$file" "$(stat -c %s "$file")"
done
sha256sum -c ./*.sha256
