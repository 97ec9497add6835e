#!/usr/bin/env bash
# One script for both README commands:
#   ./setup.sh demo   install what the program needs, build the programs, start it with the
#                     simulated device
#   ./setup.sh demo profil  the same with Quendar Profil on a simulated layout
#   ./setup.sh test   install what the tests need, build, run every test, the Windows half and
#                     the package check
#   ./setup.sh build  install and build the three programs only (no tests)
#   ./setup.sh package  install the packaging tools, build the Debian package into build/package
#   ./setup.sh windows  cross-build everything Qt-free for Windows and run its tests under Wine
# Idempotent: packages already there are not touched, builds are incremental.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUENDAR_BUILD_DIR:-$here/build}"
mode="${1:-demo}"

build_packages=(build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libjpeg62-turbo-dev
    libsqlite3-dev libgtest-dev fonts-liberation qt6-translations-l10n)
test_packages=(clang libclang-rt-14-dev locales xvfb imagemagick xdotool)
packaging_packages=(debhelper dpkg-dev lintian appstream desktop-file-utils help2man locales)
# The Windows half (tools/windows.sh): MinGW-w64 with the posix thread model, Wine, and the
# GoogleTest sources to build for Windows.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest)

install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "setup: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Always configured (cmake is incremental), so a build folder left with stale options, such as
# one without tests, is set right instead of silently reused.
configure_and_build() { # dir, extra cmake args...
    local dir="$1"; shift
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j"$(nproc)"
}

# The three programs and their pictures only: no tests, tools or benchmarks. The same folder
# serves `test` later, which configures the tests on again.
build_programs() { # dir
    cmake -S "$here" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDAR_TESTS=OFF
    cmake --build "$1" -j"$(nproc)" --target quendar quendar-auswertung quendar-sim quendar-profil
}

# Man pages get German section names, and one test needs a German locale.
german_locale() {
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        local sudo=()
        [ "$(id -u)" -ne 0 ] && sudo=(sudo)
        "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate de_DE.UTF-8; that test will be skipped and the man pages get English headings"
    fi
}

case "$mode" in
build)
    install_packages "${build_packages[@]}"
    build_programs "$build"
    ;;
demo)
    install_packages "${build_packages[@]}"
    build_programs "$build"
    if [ "${2:-}" = profil ]; then
        exec "$here/tools/demo.sh" "$build" --profil
    fi
    exec "$here/tools/demo.sh" "$build"
    ;;
windows)
    install_packages cmake ninja-build "${windows_packages[@]}"
    exec "$here/tools/windows.sh" "$here" "${QUENDAR_WINDOWS_BUILD_DIR:-$build-windows}"
    ;;
test)
    if [ "${QUENDAR_QUICK:-0}" = 1 ]; then
        install_packages "${build_packages[@]}" "${test_packages[@]}"
    else
        install_packages "${build_packages[@]}" "${test_packages[@]}" \
            "${packaging_packages[@]}" "${windows_packages[@]}"
    fi
    # The number texts must not follow a German locale; the test for that needs one installed.
    german_locale
    configure_and_build "$build" -DQUENDAR_TESTS=ON -DQUENDAR_SANITIZE=OFF -DQUENDAR_FUZZ=OFF
    (cd "$build" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
    if [ "${QUENDAR_QUICK:-0}" != 1 ]; then
        "$here/tools/robustness.sh" "$here" "$build"
    fi
    ;;
package)
    install_packages "${build_packages[@]}" "${packaging_packages[@]}"
    german_locale
    "$here/tools/package.sh" "$here" "$build/package"
    ;;
*)
    echo "usage: $0 [demo [profil]|test|build|package|windows]" >&2
    exit 2
    ;;
esac
