#!/usr/bin/env bash
# Configures and builds the fuzz targets (clang, libFuzzer, AddressSanitizer,
# UBSan) in build-fuzz/, a build folder of their own, with the compiler cache
# that build.sh uses. Line tables only (-g1): reports name files and lines,
# and the folder stays small. Prints the folder of the targets on its last line.
# QUORVALE_FUZZ_BUILD names another folder, QUORVALE_FUZZ_COVERAGE=ON builds
# the targets with coverage instead of the sanitizers (fuzz-coverage.sh).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PDFIUM_DIR="$("$ROOT/scripts/setup.sh" | tail -n 1)"
BUILD="${QUORVALE_FUZZ_BUILD:-$ROOT/build-fuzz}"

# shellcheck source=scripts/ccache-env.sh
source "$ROOT/scripts/ccache-env.sh"

# setup.sh installs clang and its libFuzzer; a machine without them can't
# fuzz, and that is a failure to report, never a step to skip.
if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is missing (the Debian package clang, which scripts/setup.sh installs)" >&2
    exit 1
fi
if [ ! -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
    echo "fuzz: clang's libFuzzer is missing (the Debian package libclang-rt-14-dev, which scripts/setup.sh installs)" >&2
    exit 1
fi

if [ ! -f "$BUILD/build.ninja" ] || ! grep -q "PDFIUM_DIR:PATH=$PDFIUM_DIR\$" "$BUILD/CMakeCache.txt" 2>/dev/null; then
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
        -DQUORVALE_FUZZ=ON -DQUORVALE_FUZZ_COVERAGE="${QUORVALE_FUZZ_COVERAGE:-OFF}" -DPDFIUM_DIR:PATH="$PDFIUM_DIR" >&2
fi
cmake --build "$BUILD" --target fuzz_targets "$@" >&2
echo "$BUILD/fuzz"
