#!/usr/bin/env bash
# Installs what the build and the tests need, through the system's package manager.
# Usage: scripts/install-deps.sh [--windows]
#   --windows  also the MinGW-w64 cross compilers, Wine and the tinyxml2 source package
set -euo pipefail

want_windows=0
[ "${1:-}" = "--windows" ] && want_windows=1

linux_pkgs=(cmake g++ make libtinyxml2-dev libgtest-dev libgmock-dev googletest libbenchmark-dev pkg-config)
windows_pkgs=(mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 dpkg-dev)

missing() {
    local out=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || out+=("$p")
    done
    echo "${out[@]:-}"
}

# need_root WHAT: stops with one line unless this runs as root with apt-get.
need_root() {
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
        echo "cannot set up $*: this needs root and apt-get" >&2
        exit 1
    fi
}

updated=0
apt_update() {
    [ $updated = 1 ] && return
    apt-get update -qq
    updated=1
}

todo=$(missing "${linux_pkgs[@]}")
if [ -n "$todo" ]; then
    need_root "the missing packages ($todo)"
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $todo >/dev/null
fi

[ $want_windows = 1 ] || exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_root "the i386 architecture (for wine32)"
    dpkg --add-architecture i386
    updated=0
fi
todo=$(missing "${windows_pkgs[@]}")
if [ -n "$todo" ]; then
    need_root "the missing packages ($todo)"
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $todo >/dev/null
fi

# The Windows builds compile tinyxml2 from Debian's source package (apt-get source), unless
# TAVROLINK_TINYXML2_SOURCE_DIR names a folder of one's own. That needs a deb-src entry beside
# each deb entry of Debian's own archive, and the source index fetched.
[ -n "${TAVROLINK_TINYXML2_SOURCE_DIR:-}" ] && exit 0
has_source_index() {
    apt-cache showsrc tinyxml2 2>/dev/null | grep -q '^Package: tinyxml2$'
}
has_source_index && exit 0
need_root "deb-src entries for apt-get source"
for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ] && grep -q '^URIs:.*debian' "$f"; then
        sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    fi
done
if [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
    sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list \
        > /etc/apt/sources.list.d/tavrolink-src.list
fi
updated=0
apt_update
if ! has_source_index; then
    echo "cannot set up apt-get source tinyxml2: no deb-src entry for Debian's archive" >&2
    exit 1
fi
exit 0
