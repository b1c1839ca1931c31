#!/usr/bin/env bash
# The main job, end to end on this machine: installs what is missing, builds the add-in, the
# scale simulator and the command-line host in build/main, starts the simulator on a free
# loopback port, uploads the goods through the add-in, reads them back from the simulator over
# the scale's protocol and compares them, stops the simulator, prints the table the simulator
# received, and exits 0 only if every record arrived as sent.
#
# Usage: scripts/run-main-job.sh [GOODS.xml [EXPECTED]]
#   GOODS.xml  the goods to upload (default examples/goods.xml)
#   EXPECTED   what the scale should hold afterwards: a goods file, or a JSON table as
#              `tavrolink expect` prints it (default: GOODS.xml itself); the read-back is
#              compared with it when it is a goods file, else with GOODS.xml
# The simulator's table stays in build/main/received.json, its log in build/main/scale-sim.log.
set -euo pipefail

absolute() {
    case "$1" in
    /*) echo "$1" ;;
    *) echo "$(pwd)/$1" ;;
    esac
}

goods=${1:+$(absolute "$1")}
expected=${2:+$(absolute "$2")}
cd "$(dirname "$0")/.."
root=$(pwd)
goods=${goods:-$root/examples/goods.xml}
expected=${expected:-$goods}
build="$root/build/main"
bin="$build/bin"
jobs=$(nproc 2>/dev/null || echo 2)
# How long the simulator may take to report its port.
start_wait=10

scripts/install-deps.sh

echo "=== building the add-in, the scale simulator and tavrolink in build/main"
mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLINK_TESTS=OFF \
    >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    exit 1
fi
if ! cmake --build "$build" -j "$jobs" --target AddInNative scale-sim tavrolink \
    >"$build/build.log" 2>&1; then
    grep -E "error|Error" "$build/build.log" | head -n 40 >&2 || tail -n 40 "$build/build.log" >&2
    exit 1
fi

table="$build/received.json"
rm -f "$table"
sim_pid=""
stop_simulator() {
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
trap stop_simulator EXIT
# An interrupted run ends through the exit trap too.
trap "exit 1" INT TERM HUP

echo "=== starting the scale simulator"
coproc SIM { exec "$bin/scale-sim" --port 0 --json "$table" 2>"$build/scale-sim.log"; }
sim_pid=$SIM_PID
sim_out=${SIM[0]}
line=""
if ! read -r -t "$start_wait" -u "$sim_out" line || [[ ! $line =~ ^listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]]; then
    echo "the scale simulator did not report its port within $start_wait s${line:+ (it said: $line)}" >&2
    cat "$build/scale-sim.log" >&2
    exit 1
fi
port=${BASH_REMATCH[1]}
echo "$line"

echo "=== uploading $goods through the add-in"
uploaded=0
"$bin/tavrolink" upload "$goods" --port "$port" || uploaded=$?

# The read-back compares with goods: EXPECTED itself unless it is a JSON table.
readback_goods=$expected
if [ "$(tr -d ' \t\r\n' <"$expected" | head -c 1)" = "{" ]; then
    readback_goods=$goods
fi
echo "=== reading the goods back from the scale over its protocol"
readback=0
"$bin/tavrolink" verify "$readback_goods" --ip 127.0.0.1 --port "$port" || readback=$?

# The table is complete once the simulator has stopped.
stop_simulator

echo "=== what the scale received"
checked=0
"$bin/tavrolink" verify "$expected" "$table" || checked=$?

if [ "$uploaded" != 0 ] || [ "$readback" != 0 ] || [ "$checked" != 0 ]; then
    echo "the main job FAILED (upload status $uploaded, read-back status $readback, check status $checked)" >&2
    exit 1
fi
echo "the main job passed: every record arrived as sent"
