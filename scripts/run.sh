#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvale with the given arguments
# (for example a PDF file to open).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/build.sh" --target quorvale
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # No display: the test modes still work on the off-screen platform.
    export QT_QPA_PLATFORM=offscreen
fi
exec "$ROOT/build/app/quorvale" "$@"
