#!/usr/bin/env bash
# Configures and builds Quorvale in build/ with the flags that the tests use as
# well, so that a session's compiler cache serves a fresh clone too.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PDFIUM_DIR="$("$ROOT/scripts/setup.sh" | tail -n 1)"
BUILD="$ROOT/build"

# One compiler cache for every clone on this machine: paths are made relative
# to the source root and the working folder is left out of the hash.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

if [ ! -f "$BUILD/build.ninja" ] || ! grep -q "PDFIUM_DIR:PATH=$PDFIUM_DIR\$" "$BUILD/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=12 \
        -DPDFIUM_DIR:PATH="$PDFIUM_DIR" >&2
fi
cmake --build "$BUILD" "$@" >&2
