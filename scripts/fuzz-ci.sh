#!/usr/bin/env bash
# The fuzzing step of CI: builds the fuzz targets, runs each for a bounded
# time (FUZZ_SECONDS, 20 by default) from its seed corpus, FUZZ_JOBS (2) of
# them at once, then runs every file of every corpus once. A crash, leak, sanitizer report, time-out or
# running out of memory fails the step; the target's name and the input, as
# one base64 line, are printed so that the input can be made again:
#   echo '<base64>' | base64 -d > input && build-fuzz/fuzz/fuzz_<target> input
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Leaks inside system libraries that the sanitizer build knows of too.
export LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
FUZZ_JOBS="${FUZZ_JOBS:-2}"
TARGETS="$("$ROOT/scripts/fuzz-build.sh" "$@" | tail -n 1)"
CORPORA="$ROOT/tests/fuzz/corpus"
DICTS="$ROOT/tests/fuzz/dict"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/quorvale-fuzz-ci-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
# The targets' data folders (their logs) go in here as well.
export TMPDIR="$WORK"
LIMITS=(-rss_limit_mb=2048 -timeout=10 -malloc_limit_mb=2048)

# Prints what a failed run left: its findings in base64, or its log's end
# when it left none (a fault in the target's set-up).
report() {
    local name="$1" run="$2" found=0
    for finding in "$run"/findings/*; do
        [ -f "$finding" ] || continue
        found=1
        echo "fuzz: $name found a fault ($(basename "$finding")); the input in base64:"
        base64 -w 0 "$finding"
        echo
    done
    if [ "$found" -eq 0 ]; then
        tail -n 40 "$run/log"
    fi
}

# One timed run; its exit status and time go to files beside its log.
fuzz_one() {
    local target="$1" run="$2" started=$SECONDS status=0 dict=()
    # A target with a dictionary of its input's words (tests/fuzz/dict/) gets it.
    if [ -f "$DICTS/${target##*/fuzz_}.dict" ]; then
        dict=(-dict="$DICTS/${target##*/fuzz_}.dict")
    fi
    "$target" "${LIMITS[@]}" "${dict[@]}" -max_total_time="$FUZZ_SECONDS" -artifact_prefix="$run/findings/" \
        -print_final_stats=1 "$run/corpus" >"$run/log" 2>&1 || status=$?
    echo "$status" >"$run/status"
    echo "$((SECONDS - started))" >"$run/seconds"
}

for target in "$TARGETS"/fuzz_*; do
    name="${target##*/fuzz_}"
    run="$WORK/$name"
    mkdir -p "$run/corpus" "$run/findings"
    if [ -d "$CORPORA/$name" ]; then
        cp -r "$CORPORA/$name/." "$run/corpus/"
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do
        wait -n || true
    done
    fuzz_one "$target" "$run" &
done
wait

failed=()
for target in "$TARGETS"/fuzz_*; do
    name="${target##*/fuzz_}"
    run="$WORK/$name"
    if [ "$(cat "$run/status" 2>/dev/null || echo 1)" != 0 ]; then
        report "$name" "$run"
        failed+=("$name")
        continue
    fi
    echo "fuzz: $name $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$run/log" | grep -o '[0-9]*$') runs" \
        "in $(cat "$run/seconds") s, $(grep -o 'cov: [0-9]*' "$run/log" | tail -n 1)"
done

# Every kept input once, each corpus as it stands in the repository.
for target in "$TARGETS"/fuzz_*; do
    name="${target##*/fuzz_}"
    [ -d "$CORPORA/$name" ] || continue
    run="$WORK/$name-corpus"
    mkdir -p "$run/findings"
    if ! "$target" "${LIMITS[@]}" -runs=0 -artifact_prefix="$run/findings/" "$CORPORA/$name" >"$run/log" 2>&1; then
        report "$name" "$run"
        failed+=("$name (corpus)")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: faults found by ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: no faults found"
