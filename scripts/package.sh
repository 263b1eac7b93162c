#!/usr/bin/env bash
# Builds the Debian package from a copy of the work tree (so no build folder of the tree is used),
# runs lintian (failing on errors) and compares the package's file list with
# packaging/deb-files.txt (failing on a missing or an unexpected file).
#
#   scripts/package.sh [OUTDIR]      default OUTDIR: build/package
#
# Installs what it needs with apt-get (as root or through sudo): the package's Build-Depends and
# the packaging tools. The .deb files land in OUTDIR.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/package}" && cd "${1:-$root/build/package}" && pwd)

# apt-get as root, or through sudo; without either, say what to install and stop.
install_packages() {
    [[ $# -gt 0 ]] || return 0
    echo "torvex: installing $*" >&2
    local as_root=()
    if [[ $(id -u) -ne 0 ]]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "torvex: neither root nor sudo is available; run: apt-get install $*" >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "$@" >/dev/null
}
need_tools=()
for tool in dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian readelf:binutils; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || need_tools+=("${tool#*:}")
done
install_packages "${need_tools[@]}"
# The build dependencies as debian/control names them.
if ! missing=$(cd "$root" && dpkg-checkbuilddeps 2>&1); then
    # shellcheck disable=SC2046 # one word per package
    install_packages $(sed -n 's/.*Unmet build dependencies: //p' <<<"$missing" |
        sed 's/([^)]*)//g; s/|[^ ]*//g')
fi

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
project=$(sed -n 's/^project(torvex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [[ "${version%%-*}" != "$project" ]]; then
    echo "torvex: debian/changelog says $version, CMakeLists.txt $project" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)

# A fresh copy of the tracked and new files (uncommitted changes included, build folders not).
src="$out/torvex-$version"
rm -rf "$src"
mkdir -p "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [[ -e "$f" || -L "$f" ]] && printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -C "$src" -xf -
else
    tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./out -cf - . |
        tar -C "$src" -xf -
fi
rm -f "$out"/torvex_"$version"_*.deb "$out"/torvex-dbgsym_"$version"_*.deb \
    "$out"/torvex_"$version"_*.buildinfo "$out"/torvex_"$version"_*.changes

# ccache keeps working under debhelper, which gives the build a HOME of its own.
if command -v ccache >/dev/null 2>&1; then
    CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
    export CCACHE_DIR
fi
(cd "$src" && dpkg-buildpackage -b -us -uc -j"${TORVEX_PACKAGE_JOBS:-2}")

deb="$out/torvex_${version}_${arch}.deb"
dbgsym="$out/torvex-dbgsym_${version}_${arch}.deb"
for f in "$deb" "$dbgsym"; do
    [[ -f "$f" ]] || { echo "torvex: $f was not built" >&2; exit 1; }
done

# lintian: errors fail, warnings are shown.
lintian --fail-on error \
    "$deb" "$dbgsym"

# The file list: every file and link of the package, without folders, against the expected one.
expected="$root/packaging/deb-files.txt"
actual="$out/deb-files.actual"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +/, ""); sub(/ -> .*/, ""); sub(/^\./, ""); print }' |
    LC_ALL=C sort >"$actual"
if ! diff -u <(grep -v '^\s*\(#\|$\)' "$expected" | LC_ALL=C sort) "$actual"; then
    echo "torvex: the package's files differ from packaging/deb-files.txt (- missing, + unexpected)" >&2
    exit 1
fi

# The programs are stripped; their symbols went to the -dbgsym package.
unpacked="$out/unpacked"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
for program in "$unpacked"/usr/bin/*; do
    if readelf -S --wide "$program" | grep -q '\.debug_info'; then
        echo "torvex: $program is not stripped" >&2
        exit 1
    fi
done
rm -rf "$unpacked"
echo "torvex: built $(basename "$deb") and $(basename "$dbgsym"); lintian and the file list agree"
