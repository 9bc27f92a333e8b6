#!/usr/bin/env bash
# How much of its reader each fuzz target's corpus reaches, seen, not
# guessed: scripts/fuzz-coverage.sh [corpora] [target...]. Builds the targets
# with clang's source-based coverage in build-fuzz-coverage/, runs every
# input of each corpus once (corpora/<target>/, by default the corpora that
# scripts/fuzz.sh grew, else the seeds of tests/fuzz/corpus/) and prints a
# line per target: lines covered of the files its source names on its
# "// Covers:" line. A target under half of its files' lines is named at the
# end: its corpus needs seeds that reach the rest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
CORPORA="${1:-$ROOT/build-fuzz/fuzz-state/corpus}"
[ $# -gt 0 ] && shift
LLVM_PROFDATA="$(command -v llvm-profdata-14 || command -v llvm-profdata)"
LLVM_COV="$(command -v llvm-cov-14 || command -v llvm-cov)"
TARGETS="$(QUORVALE_FUZZ_BUILD="$ROOT/build-fuzz-coverage" QUORVALE_FUZZ_COVERAGE=ON \
    "$ROOT/scripts/fuzz-build.sh" -j "${FUZZ_JOBS:-3}" | tail -n 1)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/quorvale-fuzz-coverage-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export TMPDIR="$WORK"

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for target in "$TARGETS"/fuzz_*; do
        names+=("${target##*/fuzz_}")
    done
fi

low=()
for name in "${names[@]}"; do
    corpus="$CORPORA/$name"
    [ -d "$corpus" ] || corpus="$ROOT/tests/fuzz/corpus/$name"
    if [ ! -d "$corpus" ]; then
        echo "coverage: $name has no corpus"
        low+=("$name")
        continue
    fi
    # The reader's own files, globs taken from the source root, as paths
    # from it.
    files=()
    for pattern in $(sed -n 's|^// Covers: ||p' "$ROOT/tests/fuzz/$name.cpp"); do
        for file in "$ROOT"/$pattern; do
            [ -f "$file" ] && files+=("${file#"$ROOT"/}")
        done
    done
    if [ ${#files[@]} -eq 0 ]; then
        echo "coverage: $name names no files on a \"// Covers:\" line"
        low+=("$name")
        continue
    fi
    LLVM_PROFILE_FILE="$WORK/$name-%p.profraw" "$TARGETS/fuzz_$name" -runs=0 -rss_limit_mb=2048 -timeout=30 \
        "$corpus" >"$WORK/$name.log" 2>&1 || true
    if ! ls "$WORK/$name"-*.profraw >/dev/null 2>&1; then
        echo "coverage: $name recorded nothing (see its run's end below)"
        tail -n 5 "$WORK/$name.log"
        low+=("$name")
        continue
    fi
    "$LLVM_PROFDATA" merge -sparse "$WORK/$name"-*.profraw -o "$WORK/$name.profdata"
    # Each file's row (named from the build's common folder, so matched by
    # its end): Filename, Regions, Missed, Cover, Functions, Missed,
    # Executed, Lines, Missed Lines, ...
    read -r lines missed < <("$LLVM_COV" report "$TARGETS/fuzz_$name" -instr-profile="$WORK/$name.profdata" |
        awk -v wanted="${files[*]}" '
            BEGIN { n = split(wanted, list, " ") }
            { for (i = 1; i <= n; ++i) if ($1 == list[i] || substr($1, length($1) - length(list[i])) == "/" list[i]) { l += $8; m += $9 } }
            END { print l + 0, m + 0 }')
    covered=$((lines - missed))
    percent=$((lines > 0 ? 100 * covered / lines : 0))
    echo "coverage: $name $covered of $lines lines ($percent%) of $(cd "$ROOT" && sed -n 's|^// Covers: ||p' "tests/fuzz/$name.cpp"), $(find "$corpus" -type f | wc -l) inputs"
    if [ "$percent" -lt 50 ]; then
        low+=("$name")
    fi
done

if [ ${#low[@]} -gt 0 ]; then
    echo "coverage: under half of their reader's lines: ${low[*]}"
fi
