#!/usr/bin/env bash
# Regenerates the user guide's pictures (docs/guide/<zh|en>/images/*.png) from the real window:
# builds tools/guideshots in build/release, runs it offscreen on the virtual mouse with the
# factory skin, and turns each picture into an 8-bit palette PNG (ImageMagick) to keep it small.
#
#   scripts/guide-shots.sh [BUILD_DIR]      default BUILD_DIR: build/release
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
command -v convert >/dev/null || { echo "torvex: ImageMagick's convert is needed" >&2; exit 1; }
[[ -f "$build/CMakeCache.txt" ]] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target torvex-guideshots -j"${TORVEX_JOBS:-2}"

raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: XDG_RUNTIME_DIR="$raw" \
    "$build/bin/torvex-guideshots" --data "$root/data" --out "$raw/shots" 2> >(grep -v \
        -e 'does not support' -e 'systemTrayWindowChanged' -e 'propagateSizeHints' >&2)

for lang in zh en; do
    images="$root/docs/guide/$lang/images"
    mkdir -p "$images"
    rm -f "$images"/*.png
    for png in "$raw/shots/$lang"/*.png; do
        # No time stamps in the files, so that unchanged pictures stay byte for byte the same.
        convert "$png" -strip -dither None -colors 256 -define png:exclude-chunks=date,time \
            "PNG8:$images/$(basename "$png")"
    done
done
du -ch "$root"/docs/guide/*/images/*.png | tail -1
