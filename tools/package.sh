#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree, so neither the tree nor its parent
# folder receives build files, then checks it: lintian (no error, no warning), the desktop entry
# and the AppStream metainfo as installed.
# usage: tools/package.sh <source-dir> <output-dir>    (the .deb ends up in <output-dir>)
set -euo pipefail
src="$(cd "$1" && pwd)"
out="$2"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
version="$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)"
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
deb="$out/quendar_${version}_${arch}.deb"

stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage/quendar"
tar -C "$src" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./demo -cf - . |
    tar -C "$stage/quendar" -xf -
rm -f "$out"/quendar_*.deb "$out"/quendar-dbgsym_*.deb "$out"/quendar_*.changes \
    "$out"/quendar_*.buildinfo
# The staging folder keeps its path, so with ccache a second build compiles nothing new.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
    export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi
# Two jobs: the build machines have two cores shared with others.
options="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=2"
(cd "$stage/quendar" && DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc -b)
mv "$stage"/quendar_* "$stage"/quendar-dbgsym_* "$out"/ 2>/dev/null || true
rm -rf "$stage"
[ -f "$deb" ] || { echo "package: $deb was not built" >&2; exit 1; }

echo "package: lintian"
lintian --fail-on error,warning "$deb"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
echo "package: desktop-file-validate and appstreamcli validate"
for f in "$unpacked"/usr/share/applications/*.desktop; do desktop-file-validate "$f"; done
for f in "$unpacked"/usr/share/metainfo/*.metainfo.xml; do appstreamcli validate --no-net "$f"; done
echo "package: $deb ($(dpkg-deb -f "$deb" Installed-Size) KiB installed)"
