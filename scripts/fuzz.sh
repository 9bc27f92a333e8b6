#!/usr/bin/env bash
# Fuzzes every target for a long time, side by side: scripts/fuzz.sh [seconds]
# [jobs] (4 hours and every core by default). Each target starts from its
# seed corpus and keeps what it learns in build-fuzz/corpus/<target>, so a
# later run continues from there; inputs that find a fault are copied into
# tests/fuzz/corpus/<target>/ and listed at the end, to be mended and kept.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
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
    # -fork keeps fuzzing past a finding; each finding stays in findings/.
    "$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -rss_limit_mb=2048 -timeout=10 -max_total_time="$SECONDS_EACH" \
        -artifact_prefix="$findings/" "$corpus" >"$STATE/$name.log" 2>&1 || true
    for finding in "$findings"/*; do
        [ -f "$finding" ] || continue
        mkdir -p "$ROOT/tests/fuzz/corpus/$name"
        cp -n "$finding" "$ROOT/tests/fuzz/corpus/$name/"
        echo "fuzz: $name: tests/fuzz/corpus/$name/$(basename "$finding")"
    done
    echo "fuzz: $name done, $(grep -o 'cov: [0-9]*' "$STATE/$name.log" | tail -n 1)"
}
export -f run_one
export ROOT SECONDS_EACH STATE

ls "$TARGETS"/fuzz_* | xargs -P "$JOBS" -I{} bash -c 'run_one {}'
