#!/usr/bin/env bash
# Configures and builds Quorvale in build/ with the flags that the tests use as
# well, so that a session's compiler cache serves a fresh clone too.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PDFIUM_DIR="$("$ROOT/scripts/setup.sh" | tail -n 1)"
BUILD="$ROOT/build"

# shellcheck source=scripts/ccache-env.sh
source "$ROOT/scripts/ccache-env.sh"

if [ ! -f "$BUILD/build.ninja" ] || ! grep -q "PDFIUM_DIR:PATH=$PDFIUM_DIR\$" "$BUILD/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=12 \
        -DPDFIUM_DIR:PATH="$PDFIUM_DIR" >&2
fi
cmake --build "$BUILD" "$@" >&2
