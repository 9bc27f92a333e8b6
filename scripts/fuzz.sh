#!/usr/bin/env bash
# Fuzzes every target for a long time, side by side: scripts/fuzz.sh [seconds]
# [jobs] [target...] (4 hours, every core and every target by default). Each target starts from its
# seed corpus and keeps what it learns in build-fuzz/corpus/<target>, so a
# later run continues from there; inputs that find a fault are copied into
# tests/fuzz/corpus/<target>/ and listed at the end, to be mended and kept.
# Then each target's coverage of its reader's files is printed
# (scripts/fuzz-coverage.sh over the grown corpora).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Leaks inside system libraries that the sanitizer build knows of too.
export LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
SECONDS_EACH="${1:-14400}"
JOBS="${2:-$(nproc)}"
TARGETS="$("$ROOT/scripts/fuzz-build.sh" -j "$JOBS" | tail -n 1)"
STATE="$(dirname "$TARGETS")/fuzz-state"
mkdir -p "$STATE"
export TMPDIR="$STATE"

run_one() {
    local target="$1" name="${1##*/fuzz_}"
    local corpus="$STATE/corpus/$name" findings="$STATE/findings/$name"
    mkdir -p "$corpus" "$findings"
    if [ -d "$ROOT/tests/fuzz/corpus/$name" ]; then
        cp -rn "$ROOT/tests/fuzz/corpus/$name/." "$corpus/"
    fi
    local dict=()
    if [ -f "$ROOT/tests/fuzz/dict/$name.dict" ]; then
        dict=(-dict="$ROOT/tests/fuzz/dict/$name.dict")
    fi
    # -fork keeps fuzzing past a finding; each finding stays in findings/.
    "$target" "${dict[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -rss_limit_mb=2048 -timeout=10 -max_total_time="$SECONDS_EACH" \
        -artifact_prefix="$findings/" "$corpus" >"$STATE/$name.log" 2>&1 || true
    for finding in "$findings"/*; do
        # A slow input is no fault: it stays in findings/ for a look.
        [ -f "$finding" ] && [[ "$(basename "$finding")" != slow-unit-* ]] || continue
        mkdir -p "$ROOT/tests/fuzz/corpus/$name"
        cp -n "$finding" "$ROOT/tests/fuzz/corpus/$name/"
        echo "fuzz: $name: tests/fuzz/corpus/$name/$(basename "$finding")"
    done
    echo "fuzz: $name done, $(grep -o 'cov: [0-9]*' "$STATE/$name.log" | tail -n 1)"
}
export -f run_one
export ROOT SECONDS_EACH STATE

names=()
if [ $# -gt 2 ]; then
    shift 2
    names=("$@")
fi
if [ ${#names[@]} -gt 0 ]; then
    for name in "${names[@]}"; do
        [ -x "$TARGETS/fuzz_$name" ] || { echo "fuzz: no target $name in $TARGETS" >&2; exit 1; }
        echo "$TARGETS/fuzz_$name"
    done
else
    ls "$TARGETS"/fuzz_*
fi | xargs -P "$JOBS" -I{} bash -c 'run_one {}'

# What each corpus now reaches of its reader (lines covered of its files).
"$ROOT/scripts/fuzz-coverage.sh" "$STATE/corpus" "${names[@]}"
