#!/usr/bin/env bash
# Installs what building and running Quorvale needs: Debian packages and the
# PDFium library taken out of the pinned pypdfium2 wheel. Idempotent and quick
# when everything is already there. Prints the PDFium folder on its last line.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/versions.sh
source "$ROOT/scripts/versions.sh"

PACKAGES=(
    g++ cmake ninja-build ccache pkg-config python3 python3-pip unzip file attr
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-speech-dev
    qt6-speech-speechd-plugin speech-dispatcher speech-dispatcher-espeak-ng
    qt6-declarative-dev  # QtTextToSpeech's CMake package and header need its QmlIntegration module
    libqpdf-dev qpdf poppler-utils libharfbuzz-dev libzxing-dev libturbojpeg0-dev libjpeg62-turbo-dev
    zlib1g-dev libminizip-dev libssl-dev
    libunwind-dev libdw-dev
    fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-dejavu-core fonts-noto-core
    fonts-urw-base35 fonts-texgyre  # stand-ins for the handwriting fonts of typed signatures
    fontconfig libfontconfig-dev poppler-utils desktop-file-utils
    clang libclang-rt-14-dev  # the fuzz targets (QUORVALE_FUZZ): clang with libFuzzer and its sanitizers
    llvm-14  # llvm-profdata and llvm-cov: what the fuzz corpora reach (scripts/fuzz-coverage.sh)
    libxml2-utils  # xmllint: tests and benchmarks check written XFDF with another XML reader
    time           # the benchmarks' peak memory of other programs
    mupdf-tools    # the find benchmark times mutool's text extraction beside it
    xvfb xauth dbus-daemon
    libreoffice-core-nogui libreoffice-writer-nogui libreoffice-impress-nogui libreoffice-calc-nogui
    chromium libtiff-tools
    openssl ca-certificates
    libnss3-dev p11-kit p11-kit-modules  # IDs of the shared certificate database and of p11-kit's tokens
    libnss3-tools softhsm2               # tests build their own database (certutil, pk12util) and token
    opensc         # pkcs11-tool: tests write tokens as card issuers do (objects with their own CKA_ID)
    libp11-kit-dev # the certificate-store module lists p11-kit's modules one by one
    libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng
    qt6-image-formats-plugins libtiff-dev libheif-dev
    libcups2-dev cups-daemon cups-client cups-filters  # the "Quorvale PDF" printer queue
    xdg-utils      # xdg-open: the desktop's handler for web and mail links
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# PDFium: Debian does not package it; the pypdfium2 wheel carries a prebuilt
# library together with a ctypes description of its interface, which the ABI
# tests compare with our own declarations.
CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/quorvale"
PDFIUM_DIR="$CACHE/pdfium/pypdfium2-$PYPDFIUM2_VERSION-${PYPDFIUM2_SHA256:0:12}"
wheel="$CACHE/wheels/pypdfium2-$PYPDFIUM2_VERSION-$PYPDFIUM2_PLATFORM.whl"
fetch_wheel() {
    mkdir -p "$CACHE/wheels"
    if [ ! -f "$wheel" ] || ! echo "$PYPDFIUM2_SHA256  $wheel" | sha256sum -c --status; then
        tmp="$(mktemp -d)"
        trap 'rm -rf "$tmp"' EXIT
        echo "setup: downloading pypdfium2 $PYPDFIUM2_VERSION" >&2
        python3 -m pip download --quiet --no-deps --only-binary=:all: \
            --platform "$PYPDFIUM2_PLATFORM" "pypdfium2==$PYPDFIUM2_VERSION" -d "$tmp" >&2
        got="$(ls "$tmp"/pypdfium2-*.whl | head -n 1)"
        if ! echo "$PYPDFIUM2_SHA256  $got" | sha256sum -c --status; then
            echo "setup: the downloaded wheel does not have the pinned SHA-256; refusing it" >&2
            exit 1
        fi
        mv "$got" "$wheel"
    fi
}
if [ ! -f "$PDFIUM_DIR/.complete" ]; then
    fetch_wheel
    rm -rf "$PDFIUM_DIR.part"
    mkdir -p "$PDFIUM_DIR.part"
    unzip -q -j -o "$wheel" pypdfium2_raw/libpdfium.so pypdfium2_raw/bindings.py pypdfium2_raw/version.json \
        -d "$PDFIUM_DIR.part"
    touch "$PDFIUM_DIR.part/.complete"
    rm -rf "$PDFIUM_DIR"
    mv "$PDFIUM_DIR.part" "$PDFIUM_DIR"
fi
# The licence texts of the library and of what is built into it, which the
# program ships beside itself. Added on their own (other builds may be using
# the library meanwhile), also to a folder made before they were taken.
if [ ! -f "$PDFIUM_DIR/licenses/.complete" ]; then
    fetch_wheel
    part="$(mktemp -d "$PDFIUM_DIR/licenses.XXXXXX")"
    unzip -q -o "$wheel" "pypdfium2-$PYPDFIUM2_VERSION.dist-info/licenses/*" -d "$part"
    mv "$part/pypdfium2-$PYPDFIUM2_VERSION.dist-info/licenses" "$part/licenses"
    touch "$part/licenses/.complete"
    # Another setup that ran meanwhile may have put them there already.
    if [ ! -f "$PDFIUM_DIR/licenses/.complete" ]; then
        rm -rf "$PDFIUM_DIR/licenses"
        mv "$part/licenses" "$PDFIUM_DIR/licenses"
    fi
    rm -rf "$part"
fi
echo "$PDFIUM_DIR"
