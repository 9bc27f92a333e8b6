#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then the
# fuzz step: the fuzz targets built with clang and each run briefly, then
# every kept input once (scripts/fuzz-ci.sh). Arguments go to ctest; a job
# count given (-j N, -jN, --parallel N or --parallel=N) limits the build as
# well as the tests; without one both run on every core.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=()
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
    case "${args[i]}" in
        -j | --parallel)
            if [[ "${args[i + 1]:-}" =~ ^[0-9]+$ ]]; then jobs=(-j "${args[i + 1]}"); fi ;;
        -j[0-9]*) jobs=("${args[i]}") ;;
        --parallel=[0-9]*) jobs=(-j "${args[i]#--parallel=}") ;;
    esac
done
"$ROOT/scripts/build.sh" "${jobs[@]}"
if [ ${#jobs[@]} -eq 0 ]; then
    (cd "$ROOT/build" && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@")
else
    (cd "$ROOT/build" && ctest --output-on-failure --timeout 600 "$@")
fi
exec "$ROOT/scripts/fuzz-ci.sh"
