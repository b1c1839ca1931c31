#!/usr/bin/env bash
# Tests release packages as an integrator gets them. For each package: checks its SHA-256 sum
# file, unpacks it into an empty temporary folder, checks that it holds exactly the files of a
# release, checks the unpacked libraries and programs (exports, imports or needed libraries,
# version resources), runs the unpacked tool's --version, then starts the unpacked scale
# simulator on 127.0.0.1 and runs test, upload and verify of the unpacked example goods
# against it. Windows packages run under Wine.
#
# Usage: scripts/test-package.sh BUILD_DIR|PACKAGE...
#   BUILD_DIR  a built build folder: its package is made first, with cpack, in BUILD_DIR/packages
#   PACKAGE    a package made earlier: tavrolink-VERSION-TARGET.tar.gz or .zip, its .sha256 beside it
# Wine runs in the prefix that WINEPREFIX names when it is set (scripts/test-all.sh sets it), else
# in a temporary one of its own. Exits non-zero when any package fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# How long the simulator may take to report its port (Wine starts slowly on a busy machine).
start_wait=60
# The add-in's own version text, which hosts rely on.
addin_version=1.01b

if [ $# = 0 ]; then
    echo "usage: scripts/test-package.sh BUILD_DIR|PACKAGE..." >&2
    exit 2
fi

work=""
sim_pid=""
stop_simulator() {
    [ -n "$sim_pid" ] || return 0
    kill -TERM "$sim_pid" 2>/dev/null || true
    # Bounded: a simulator that does not end on SIGTERM is killed.
    local tries=0
    while kill -0 "$sim_pid" 2>/dev/null && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill -KILL "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}
cleanup() {
    stop_simulator
    [ -z "$work" ] || rm -rf "$work"
    work=""
    if declare -F end_wine_prefix >/dev/null; then
        end_wine_prefix
    fi
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

# pack BUILD_DIR: makes the build's package; prints its path.
pack() {
    local dir
    dir=$(cd "$1" && pwd)
    if [ ! -f "$dir/CPackConfig.cmake" ]; then
        echo "$1: no CPackConfig.cmake (not a configured build folder)" >&2
        return 1
    fi
    rm -rf "$dir/packages"
    if ! (cd "$dir" && cpack --config CPackConfig.cmake) >"$dir/cpack.log" 2>&1; then
        cat "$dir/cpack.log" >&2
        return 1
    fi
    local made=("$dir"/packages/tavrolink-*.tar.gz "$dir"/packages/tavrolink-*.zip)
    local found=()
    for f in "${made[@]}"; do
        [ -f "$f" ] && found+=("$f")
    done
    if [ ${#found[@]} != 1 ]; then
        echo "$1: cpack made ${#found[@]} packages, not one" >&2
        return 1
    fi
    echo "${found[0]}"
}

# Each check prints one line; the first failure ends the package's test.
fail() {
    echo "  FAILED: $*"
    return 1
}
ok() {
    echo "  ok: $*"
}

# run PROGRAM ARGS...: runs an unpacked program (under Wine for Windows packages); its
# standard output without carriage returns, its standard error in $work/stderr.log.
run() {
    local program=$1
    shift
    if [ "$windows" = 1 ]; then
        wine "$program" "$@" 2>"$work/stderr.log" | tr -d '\r'
        return "${PIPESTATUS[0]}"
    fi
    "$program" "$@" 2>"$work/stderr.log"
}
# What the last run wrote to standard error, for a failure's message.
stderr_text() {
    [ -s "$work/stderr.log" ] && echo $'\n'"  standard error: $(tr -d '\r' <"$work/stderr.log")"
}

# Checks the unpacked Linux files: each needs only the system's run-time libraries and those
# that DEPENDENCIES.txt names (with the package that holds them), and none has a run path.
check_linux_libraries() {
    local notes=$1
    shift
    local base=" libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libpthread.so.0 libdl.so.2 "
    local file soname
    for file in "$@"; do
        local dynamic
        dynamic=$(readelf -d "$file") || fail "readelf cannot read $file" || return 1
        if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
            fail "$file has a run path: $(grep -E 'R(UN)?PATH' <<<"$dynamic")" || return 1
        fi
        for soname in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic"); do
            case "$base" in *" $soname "*) continue ;; esac
            [[ $soname == ld-linux* ]] && continue
            grep -qF "$soname" "$notes" ||
                fail "$(basename "$file") needs $soname, which DEPENDENCIES.txt does not name" ||
                return 1
            local path
            path=$(ldd "$file" | awk -v n="$soname" '$1 == n { print $3 }')
            [ -n "$path" ] && [ -f "$path" ] || fail "$soname is not on this machine" || return 1
            if command -v dpkg >/dev/null; then
                local owner
                owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed -n '1s/[:,].*//p')
                [ -n "$owner" ] && grep -qF "package $owner" "$notes" ||
                    fail "$soname comes from the package '${owner:-?}', which DEPENDENCIES.txt does not name" ||
                    return 1
            fi
        done
    done
    ok "needed libraries: the system's and those DEPENDENCIES.txt names; no run paths"
}

# test_package PACKAGE: the whole test of one package.
test_package() {
    local package=$1
    local name folder sums
    name=$(basename "$package")
    folder=$(cd "$(dirname "$package")" && pwd)
    if [[ ! $name =~ ^tavrolink-([0-9]+\.[0-9]+\.[0-9]+)-(linux-x86_64|win32|win64)\.(tar\.gz|zip)$ ]]; then
        fail "$name is not named tavrolink-VERSION-TARGET.tar.gz or .zip"
        return 1
    fi
    local version=${BASH_REMATCH[1]} target=${BASH_REMATCH[2]}
    local top=${name%.tar.gz}
    top=${top%.zip}
    windows=0
    local exe="" library=lib/AddInNative.so
    if [[ $target == win* ]]; then
        windows=1
        exe=.exe
        library=bin/AddInNative.dll
    fi
    echo "=== package $name ($(stat -c %s "$package") bytes)"

    sums="$name.sha256"
    [ -f "$folder/$sums" ] || fail "no $sums beside the package" || return 1
    grep -qE "^[0-9a-f]{64}  $name\$" "$folder/$sums" || fail "$sums is not a sum line for $name" ||
        return 1
    (cd "$folder" && sha256sum --quiet -c "$sums") || fail "the SHA-256 sum does not match" ||
        return 1
    ok "sha256sum -c $sums"

    work=$(mktemp -d "${TMPDIR:-/tmp}/tavrolink-package.XXXXXX")
    (cd "$work" && cmake -E tar xf "$folder/$name") || fail "cannot unpack $name" || return 1
    local unpacked="$work/$top"
    [ -d "$unpacked" ] || fail "the package has no top folder $top" || return 1

    local expected
    if [ $windows = 1 ]; then
        expected="bin/AddInNative.dll bin/scale-sim.exe bin/tavrolink.exe"
    else
        expected="bin/scale-sim bin/tavrolink lib/AddInNative.so share/doc/tavrolink/DEPENDENCIES.txt"
    fi
    expected=$(tr ' ' '\n' <<<"$expected share/doc/tavrolink/README.md share/doc/tavrolink/goods.xml" |
        LC_ALL=C sort)
    local listed
    listed=$(cd "$work" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$listed" != "$(sed "s|^|$top/|" <<<"$expected")" ]; then
        fail "the package holds other files than a release:"$'\n'"$(diff <(sed "s|^|$top/|" <<<"$expected") <(echo "$listed") | sed 's/^/    /')" ||
            return 1
    fi
    ok "files: $(tr '\n' ' ' <<<"$expected")"
    local tool="$unpacked/bin/tavrolink$exe" sim="$unpacked/bin/scale-sim$exe"

    local nm=nm objdump=objdump format=elf64-x86-64
    case $target in
    win32) objdump=i686-w64-mingw32-objdump format=pei-i386 ;;
    win64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
    esac
    # Wine runs 32-bit and 64-bit programs alike: the run below does not see a file of the
    # other width, which a host could not load.
    local file
    for file in "$unpacked/$library" "$tool" "$sim"; do
        "$objdump" -f "$file" | grep -q "file format $format\$" ||
            fail "$(basename "$file") is not $format: $("$objdump" -f "$file" 2>&1 | grep -m1 .)" ||
            return 1
    done
    ok "the library and the programs are $format"
    # The shipped library exports exactly the four functions (and, on Windows, imports only
    # the system's DLLs); the Windows files carry the version resource.
    cmake -DLIBRARY="$unpacked/$library" -DNM="$nm" -DOBJDUMP="$objdump" -DWINDOWS=$windows \
        -P "$root/tests/check_exports.cmake" >"$work/exports.log" 2>&1 ||
        fail "$library: $(cat "$work/exports.log")" || return 1
    ok "$library exports the four functions$([ $windows = 1 ] && echo ' and imports only system DLLs')"
    if [ $windows = 1 ]; then
        cmake -DVERSION="$version" -P "$root/tests/check_version_resource.cmake" -- \
            "$unpacked/$library" "$tool" "$sim" >"$work/resource.log" 2>&1 ||
            fail "$(cat "$work/resource.log")" || return 1
        ok "version resources $version in AddInNative.dll, tavrolink.exe, scale-sim.exe"
    else
        check_linux_libraries "$unpacked/share/doc/tavrolink/DEPENDENCIES.txt" \
            "$unpacked/$library" "$tool" "$sim" || return 1
    fi

    # From here on as an integrator: in the unpacked folder, with the unpacked files alone.
    cd "$unpacked"
    local out status=0
    out=$(run "bin/tavrolink$exe" --version) || status=$?
    local first second
    first=$(sed -n 1p <<<"$out")
    second=$(sed -n 2p <<<"$out")
    [ $status = 0 ] && [ "$first" = "tavrolink $version" ] &&
        [[ $second == "add-in $addin_version ("*")" ]] ||
        fail "--version said (status $status):"$'\n'"$out$(stderr_text)" || return 1
    # The library it found is the unpacked one (under Wine as a Windows path).
    local where=${second#*(}
    where=${where%)}
    where=${where//\\//}
    [[ $where == *"/$(basename "$work")/$top/$library" ]] ||
        fail "--version found the library at $where, not in the package" || return 1
    ok "--version: $first; $second"

    # Paths relative to the unpacked folder mean the same to Linux and to Wine's programs.
    local table=../table.json
    coproc SIM { exec "${runner[@]}" "bin/scale-sim$exe" --port 0 --json "$table" 2>"$work/scale-sim.log"; }
    sim_pid=$SIM_PID
    local line=""
    read -r -t "$start_wait" -u "${SIM[0]}" line || true
    line=${line%$'\r'}
    if [[ ! $line =~ ^listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]]; then
        fail "the simulator did not report its port within $start_wait s${line:+ (it said: $line)}"$'\n'"$(cat "$work/scale-sim.log")"
        return 1
    fi
    local port=${BASH_REMATCH[1]}
    ok "$line"

    status=0
    out=$(run "bin/tavrolink$exe" test --port "$port") || status=$?
    [ $status = 0 ] && [ "$out" = "the scale at 127.0.0.1:$port answers" ] ||
        fail "test (status $status): $out$(stderr_text)" || return 1
    ok "test: $out"

    local goods=share/doc/tavrolink/goods.xml
    status=0
    out=$(run "bin/tavrolink$exe" upload "$goods" --port "$port") || status=$?
    [ $status = 0 ] && [ "$out" = "uploaded $goods to the scale at 127.0.0.1:$port" ] ||
        fail "upload (status $status): $out$(stderr_text)" || return 1
    ok "upload: $out"
    stop_simulator

    status=0
    out=$(run "bin/tavrolink$exe" verify "$goods" "$table") || status=$?
    [ $status = 0 ] || fail "verify (status $status):"$'\n'"$out$(stderr_text)" || return 1
    ok "verify: $(tail -n 1 <<<"$out")"
    cd "$root"
    rm -rf "$work"
    work=""
}

# The packages to test, made first where a build folder is given.
packages=()
for arg in "$@"; do
    if [ -d "$arg" ]; then
        made=$(pack "$arg") || { echo "cannot make the package of $arg" >&2; exit 1; }
        packages+=("$made")
    elif [ -f "$arg" ]; then
        packages+=("$arg")
    else
        echo "$arg: no such build folder or package" >&2
        exit 2
    fi
done

for package in "${packages[@]}"; do
    if [[ $package == *.zip ]] && [ -z "${WINEPREFIX:-}" ]; then
        . "$root/scripts/wine-prefix.sh"
        start_wine_prefix "${TMPDIR:-/tmp}/tavrolink-package-wine.log" ||
            { echo "Wine cannot create its prefix" >&2; exit 1; }
        break
    fi
done

failed=()
for package in "${packages[@]}"; do
    windows=0
    runner=()
    [[ $package == *.zip ]] && runner=(wine)
    if ! test_package "$package"; then
        failed+=("$(basename "$package")")
    fi
    stop_simulator
    cd "$root"
    [ -z "$work" ] || rm -rf "$work"
    work=""
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "package test FAILED: ${failed[*]}"
    exit 1
fi
echo "package test passed: ${packages[*]##*/}"
