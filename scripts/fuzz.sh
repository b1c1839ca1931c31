#!/usr/bin/env bash
# Runs each fuzz target (fuzz/) with libFuzzer for SECONDS (default 60), in build/fuzz: clang,
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing first.
# Usage: scripts/fuzz.sh [SECONDS]
#
# Each target works on a copy of its corpus, build/fuzz/corpus/NAME; the committed corpus
# fuzz/corpus/NAME never grows by itself (pick inputs from the copy by hand). An input that
# fails is kept in build/fuzz/found/NAME and taken out of the copy, and the target goes on for
# the rest of its time, so that a known failure in the corpus does not stop the search.
# Prints per target the inputs run, the new inputs and what failed; exits non-zero if any
# target failed (or the build did).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi
jobs=$(nproc 2>/dev/null || echo 2)
out="$root/build/fuzz"

# What the build needs, then clang with its libFuzzer and sanitizer run-times.
scripts/install-deps.sh
fuzz_pkgs=(clang libclang-rt-14-dev)
todo=()
for p in "${fuzz_pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || todo+=("$p")
done
if [ ${#todo[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
        echo "cannot set up ${todo[*]}: this needs root and apt-get" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${todo[@]}" >/dev/null
fi

mkdir -p "$out"
echo "=== fuzz: configure and build"
if ! cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DTAVROLINK_SANITIZER=address -DTAVROLINK_FUZZ=ON \
        >"$out.configure.log" 2>&1; then
    cat "$out.configure.log"
    exit 1
fi
if ! cmake --build "$out" -j "$jobs" --target fuzzers >"$out.build.log" 2>&1; then
    grep -E "error|Error" "$out.build.log" | head -n 40 || tail -n 40 "$out.build.log"
    exit 1
fi

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The first line of a run's log that says what failed.
failure_of() {
    grep -m1 -E "check failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error" "$1" ||
        echo "(see $1)"
}

mapfile -t targets <"$out/fuzz_targets.txt"
failed=()
summary=()
for name in "${targets[@]}"; do
    work="$out/corpus/$name"
    found="$out/found/$name"
    logs="$out/logs/$name"
    rm -rf "$work" "$found" "$logs"
    mkdir -p "$work" "$found" "$logs"
    cp "$root/fuzz/corpus/$name/"* "$work/"
    seeds=$(ls "$work" | wc -l)
    options=(-max_len=8192 -timeout=10 -print_final_stats=1 -artifact_prefix="$found/")
    [ -f "$root/fuzz/$name.dict" ] && options+=(-dict="$root/fuzz/$name.dict")

    echo "=== fuzz_$name: ${seconds}s"
    executed=0
    failures=0
    declare -A seen=()  # what failed: how often, and the first input
    kinds=()
    run=0
    deadline=$((SECONDS + seconds))
    while [ $SECONDS -lt $deadline ] && [ $run -lt 100 ]; do
        run=$((run + 1))
        log="$logs/run$run.log"
        if (cd "$logs" && "$out/bin/fuzz_$name" "${options[@]}" \
                -max_total_time=$((deadline - SECONDS)) "$work" </dev/null >"$log" 2>&1); then
            status=0
        else
            status=$?
        fi
        count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
        executed=$((executed + ${count:-0}))
        [ $status = 0 ] && break
        failures=$((failures + 1))
        input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n1)
        kind=$(failure_of "$log")
        [ -n "$input" ] && [ -f "$input" ] || input=""
        # A failing input in the corpus would stop every further run at once.
        where=""
        if [ -n "$input" ]; then
            for f in "$work"/*; do
                if cmp -s "$f" "$input"; then
                    rm -f "$f"
                    if [ -f "$root/fuzz/corpus/$name/${f##*/}" ]; then
                        where=" (the committed fuzz/corpus/$name/${f##*/})"
                    fi
                fi
            done
        fi
        if [ -z "${seen[$kind]:-}" ]; then
            kinds+=("$kind")
            seen[$kind]="1 ${input:-(no input written)}$where"
        else
            seen[$kind]="$((${seen[$kind]%% *} + 1)) ${seen[$kind]#* }"
        fi
        [ -n "$input" ] || break
    done

    new=$(($(ls "$work" | wc -l) - seeds))
    line="fuzz_$name: $executed execs, $new new in build/fuzz/corpus/$name"
    if [ $failures -eq 0 ]; then
        line+=", nothing found"
    else
        line+=", $failures failing input(s) in build/fuzz/found/$name"
        failed+=("fuzz_$name")
    fi
    echo "$line"
    for kind in "${kinds[@]}"; do
        echo "    ${seen[$kind]%% *}x $kind"
        echo "       first: ${seen[$kind]#* }"
    done
    summary+=("$line")
    unset seen
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "no target failed"
