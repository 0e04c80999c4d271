#!/usr/bin/env bash

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Builds the libFuzzer targets (fuzz preset) and runs them, as many at a time as there are cores;
# see --help.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'EOF'
Usage: scripts/fuzz.sh [--seconds N] [--jobs J] [TARGET...]

Builds the fuzz preset (clang, AddressSanitizer + UndefinedBehaviorSanitizer, libFuzzer),
configuring it first only when it has not been configured, then runs each fuzz target for
N seconds (default 20), J targets at a time (default: the number of processors): every
target, or the ones named (with or without the fuzz_ prefix, e.g. "text_editing" or
"fuzz_bus_value").

Each target works on build/fuzz/corpus/<name>, which starts as a copy of its seed corpus
fuzz/corpus/<name> and is kept between runs, so longer runs build on what earlier ones found.
Crashing inputs go to build/fuzz/artifacts/<name>/, libFuzzer's output to
build/fuzz/logs/<name>.log. A single input running longer than 10 seconds counts as a timeout.

Prints one line per target (executions, seconds, corpus size, result) and a total (of the
targets' own seconds, not of the time the run took). Exits 0 when
every target ran clean, 1 when any found a crash, a leak or a timeout or did not start.
EOF
}

set_seconds() {
    [[ "${1:-}" =~ ^[0-9]+$ && "$1" -gt 0 ]] || { echo "--seconds needs a whole number above 0" >&2; exit 2; }
    seconds=$1
}

set_jobs() {
    [[ "${1:-}" =~ ^[0-9]+$ && "$1" -gt 0 ]] || { echo "--jobs needs a whole number above 0" >&2; exit 2; }
    jobs=$1
}

seconds=20
jobs=$(nproc)
requested=()
while (($#)); do
    case "$1" in
    -h | --help) usage; exit 0 ;;
    --seconds) set_seconds "${2:-}"; shift 2 ;;
    --seconds=*) set_seconds "${1#--seconds=}"; shift ;;
    --jobs) set_jobs "${2:-}"; shift 2 ;;
    --jobs=*) set_jobs "${1#--jobs=}"; shift ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) requested+=("${1#fuzz_}"); shift ;;
    esac
done

# The start of the sanitizer's or libFuzzer's report, then the end of the log (where the
# crashing input was written).
show_failure() {
    local log=$1 artifacts=$2 first
    first=$(grep -nE 'ERROR: |runtime error:' "$log" | head -n 1 | cut -d: -f1)
    if [[ -n $first ]]; then
        echo "---- $log from line $first ----"
        sed -n "${first},$((first + 24))p" "$log"
    fi
    echo "---- last lines of $log ----"
    tail -n 12 "$log"
    echo "---- inputs kept in $artifacts/ ----"
}

build=build/fuzz
[[ -f $build/build.ninja ]] || cmake --preset fuzz || exit 1
cmake --build --preset fuzz || exit 1

# Every built target, by name without the fuzz_ prefix.
declare -A binaries=()
while IFS= read -r binary; do
    name=$(basename "$binary")
    binaries[${name#fuzz_}]=$binary
done < <(find "$build/fuzz" -type f -name 'fuzz_*' -perm -u+x | sort)

if ((${#requested[@]} == 0)); then
    mapfile -t requested < <(printf '%s\n' "${!binaries[@]}" | sort)
fi

row() { printf '%-26s %12s %8s %18s  %s\n' "$@"; }

# Runs one target and leaves its table row in logs/<name>.row; a target that did not run clean
# also leaves the excerpt of its log in logs/<name>.failure.
fuzz_target() {
    local name=$1 binary=${binaries[$1]:-}
    local log=$build/logs/$name.log corpus=$build/corpus/$name artifacts=$build/artifacts/$name
    local status started elapsed done_line runs took size bytes result
    rm -f "$build/logs/$name.failure"
    if [[ -z $binary ]]; then
        row "$name" - - - "NOT BUILT (no fuzz_$name)" >"$build/logs/$name.row"
        echo >"$build/logs/$name.failure"
        return
    fi
    mkdir -p "$corpus" "$artifacts"
    # New seeds join the working corpus; what earlier runs found stays.
    [[ -d fuzz/corpus/$name ]] && cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null

    started=$SECONDS
    "$binary" "$corpus" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$artifacts/" >"$log" 2>&1
    status=$?
    elapsed=$((SECONDS - started))

    done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1)
    if [[ -n $done_line ]]; then
        runs=$(awk '{print $2}' <<<"$done_line")
        took=$(awk '{print $5}' <<<"$done_line")
    else
        # Stopped early: the last status line tells how far it got.
        runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
        runs=${runs:-0}
        took=$elapsed
    fi
    size=$(find "$corpus" -type f | wc -l)
    bytes=$(du -sk --apparent-size "$corpus" | cut -f1)

    if ((status == 0)) && [[ -n $done_line ]]; then
        result=clean
    elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then
        result=TIMEOUT
    elif grep -q 'ERROR: LeakSanitizer' "$log"; then
        result=LEAK
    elif grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$log"; then
        result=CRASH
    else
        result="FAILED TO RUN (exit $status)"
    fi
    row "$name" "$runs" "$took" "$size files/${bytes}K" "$result" >"$build/logs/$name.row"
    [[ $result == clean ]] || show_failure "$log" "$artifacts" >"$build/logs/$name.failure"
}

mkdir -p "$build/logs"
running=0
for name in "${requested[@]}"; do
    if ((running == jobs)); then
        wait -n
        running=$((running - 1))
    fi
    fuzz_target "$name" &
    running=$((running + 1))
done
wait

failures=0
total_runs=0
total_seconds=0
row target executions seconds corpus result
for name in "${requested[@]}"; do
    cat "$build/logs/$name.row"
    read -r _ runs took _ <"$build/logs/$name.row"
    [[ $runs =~ ^[0-9]+$ ]] && total_runs=$((total_runs + runs))
    [[ $took =~ ^[0-9]+$ ]] && total_seconds=$((total_seconds + took))
    if [[ -f $build/logs/$name.failure ]]; then
        failures=$((failures + 1))
        cat "$build/logs/$name.failure"
    fi
done
row total "$total_runs" "$total_seconds" "" "$((${#requested[@]} - failures)) clean, $failures failed"
((failures == 0))
