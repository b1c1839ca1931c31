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

need_root() {
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
        echo "cannot install missing packages ($*): this needs root and apt-get" >&2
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
    need_root $todo
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $todo >/dev/null
fi

[ $want_windows = 1 ] || exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_root "i386 architecture"
    dpkg --add-architecture i386
    updated=0
fi
todo=$(missing "${windows_pkgs[@]}")
if [ -n "$todo" ]; then
    need_root $todo
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $todo >/dev/null
fi

# apt-get source needs a deb-src entry beside the existing deb one.
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    need_root "deb-src entries"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > /etc/apt/sources.list.d/tavrolink-src.list
    fi
    updated=0
fi
apt_update
exit 0
