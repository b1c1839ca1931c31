# Sourced by scripts/package.sh and scripts/test-package.sh: a fresh Wine prefix for the
# Windows programs, as scripts/test-all.sh makes one (64-bit, so that it runs the 32-bit
# programs as well; quiet; no menu entries, .NET or HTML engines; no debugger, with which a
# program that crashes sometimes exits with 0).
#   start_wine_prefix LOG   makes the prefix, exports WINEPREFIX and the rest; false on failure
#   end_wine_prefix         stops its server and removes it (for an exit trap)
tavrolink_wine_prefix=""

start_wine_prefix() {
    local log=$1
    export WINEDEBUG=-all WINEARCH=win64
    export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml,winedbg.exe=d"
    tavrolink_wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavrolink-wine.XXXXXX")
    export WINEPREFIX="$tavrolink_wine_prefix"
    # One server and one set of Wine's own services, kept by a program that waits on a pipe
    # until the end. Services started by a tested program instead would hold its output open,
    # and a reader of that output would wait for them.
    wineserver -p >"$log" 2>&1 || return 1
    wineboot -i >>"$log" 2>&1 || return 1
    mkfifo "$tavrolink_wine_prefix/keeper"
    wine cmd.exe <"$tavrolink_wine_prefix/keeper" >/dev/null 2>&1 &
    exec 8>"$tavrolink_wine_prefix/keeper"
}

end_wine_prefix() {
    if [ -n "$tavrolink_wine_prefix" ]; then
        exec 8>&- # ends the keeper
        wineserver -k >/dev/null 2>&1 || true
        rm -rf "$tavrolink_wine_prefix"
        tavrolink_wine_prefix=""
    fi
}
