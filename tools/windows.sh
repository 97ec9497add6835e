#!/usr/bin/env bash
# The Windows half of the test run: cross-builds everything that does not need Qt with MinGW-w64
# and runs its tests under Wine. Called by "./setup.sh windows" and, as one stage, by
# tools/robustness.sh.
#   tools/windows.sh <source-dir> <windows-build-dir> [<native-build-dir>]
# The Wine prefix is thrown away and booted afresh once per run, inside the build folder. With a
# native build folder whose tests have run, the fixture session that the log code wrote there is
# compared byte for byte with the one written under Wine.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 <source-dir> <windows-build-dir> [<native-build-dir>]" >&2
    exit 2
fi
src="$(cd "$1" && pwd)"
dir="$2"
native="${3:-}"
jobs="$(nproc)"
session="tests/log/session/Jürgen/Meßfahrt.log"

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
    command -v "$tool" >/dev/null || { echo "windows: $tool is missing (./setup.sh windows installs it)" >&2; exit 1; }
done

started=$SECONDS
cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
    -DQUENDAR_QT=OFF -DQUENDAR_TESTS=ON -DQUENDAR_SANITIZE=OFF -DQUENDAR_FUZZ=OFF \
    -DQUENDAR_GTEST_SOURCE_DIR=/usr/src/googletest
cmake --build "$dir" -j"$jobs"
built=$SECONDS

# A fresh prefix per run, so nothing of an earlier run (files, registry) can make a test pass.
# No Mono or Gecko: nothing here needs them, and asking for them would stall the boot.
export WINEPREFIX="$(cd "$dir" && pwd)/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
# Keep the one wine server of this prefix up for the whole test run instead of a start per test.
wineserver --persistent=60 || true
booted=$SECONDS

status=0
(cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs") || status=$?
tested=$SECONDS

if [ -n "$native" ]; then
    if [ -f "$native/$session" ] && [ -f "$dir/$session" ]; then
        if cmp "$native/$session" "$dir/$session"; then
            echo "windows: the log session written on Linux and under Wine is the same, byte for byte"
        else
            echo "windows: the log session differs between Linux and Wine" >&2
            status=1
        fi
    else
        echo "windows: no log session to compare (run the native tests first)" >&2
        status=1
    fi
fi

wineserver -k || true
wineserver -w || true
echo "windows: cross build $((built - started))s, wineboot $((booted - built))s, ctest under Wine $((tested - booted))s"
exit "$status"
