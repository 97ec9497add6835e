#!/usr/bin/env bash
# Runs the packaged program as a user would find it, without installing it: the .deb unpacked into
# a scratch root, started under its own Xvfb with the packaged simulator as its device (so no
# "Fehler" box covers the panel).
#  1. From an empty working folder with a scratch XDG_CONFIG_HOME (installed mode): the panel must
#     show its pictures (the lit dashes of the start), cnf.dat must appear under
#     $XDG_CONFIG_HOME/quendar, and the working folder must stay empty.
#  2. From a folder holding assets (working-folder mode): cnf.dat is written there and not under
#     XDG_CONFIG_HOME.
# usage: tools/package_check.sh <quendar .deb>
set -euo pipefail
deb="$(realpath "$1")"
scratch="$(mktemp -d)"
xvfb=""
app=""
sim=""
cleanup() {
    [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
    [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$scratch/root"
program="$scratch/root/usr/bin/quendar"
[ -x "$program" ] || fail "no usr/bin/quendar in $deb"

display=":$((200 + RANDOM % 200))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
sleep 1
# A display already taken makes this Xvfb end at once; the screenshots would show another screen.
kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start on $display"
export DISPLAY="$display"

# Starts the simulator as COM1 and the program in folder $1, both with XDG_CONFIG_HOME=$2,
# waits for the window, saves a screenshot as $3 and ends both.
run() {
    XDG_CONFIG_HOME="$2" "$scratch/root/usr/bin/quendar-sim" --com 1 --quiet --pace 0.2 \
        >/dev/null 2>&1 &
    sim=$!
    for _ in $(seq 50); do
        [ -e "$2/quendar/ports/COM1" ] && break
        sleep 0.1
    done
    (cd "$1" && XDG_CONFIG_HOME="$2" exec "$program") 2>"$scratch/stderr" &
    app=$!
    sleep 3
    import -window root "$3"
    kill -TERM "$app"
    for _ in $(seq 30); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then
        kill -KILL "$app" 2>/dev/null || true
        fail "the packaged program did not end on SIGTERM"
    fi
    wait "$app" || fail "the packaged program ended on SIGTERM with exit status $?"
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    app=""
    sim=""
}

# Pixels near the lit segments' orange (logo, digits, unit): none when the pictures are missing.
lit_pixels() {
    convert "$1" -fuzz 12% -fill black +opaque '#ffa82e' -fill white -opaque '#ffa82e' \
        -format '%[fx:round(mean*w*h)]' info:
}

mkdir "$scratch/empty" "$scratch/config"
run "$scratch/empty" "$scratch/config" "$scratch/installed.png"
[ -z "$(ls -A "$scratch/empty")" ] || fail "installed mode wrote into the working folder: $(ls -A "$scratch/empty")"
[ "$(od -An -c "$scratch/config/quendar/cnf.dat" | tr -d ' \n')" = '1\r\n0\r\n' ] ||
    fail "installed mode did not write cnf.dat under XDG_CONFIG_HOME/quendar"
! grep -q "no pictures" "$scratch/stderr" || fail "installed mode: $(cat "$scratch/stderr")"
lit="$(lit_pixels "$scratch/installed.png")"
[ "$lit" -gt 200 ] || fail "installed mode: the panel shows no pictures ($lit lit pixels)"
echo "package check: installed mode ok ($lit lit pixels, cnf.dat in XDG_CONFIG_HOME, working folder empty)"

mkdir "$scratch/work" "$scratch/config2"
cp -r "$scratch/root/usr/share/quendar/assets" "$scratch/work/assets"
run "$scratch/work" "$scratch/config2" "$scratch/working.png"
[ -f "$scratch/work/cnf.dat" ] || fail "working-folder mode did not write cnf.dat in the working folder"
[ ! -e "$scratch/config2/quendar/cnf.dat" ] || fail "working-folder mode wrote cnf.dat under XDG_CONFIG_HOME"
lit="$(lit_pixels "$scratch/working.png")"
[ "$lit" -gt 200 ] || fail "working-folder mode: the panel shows no pictures ($lit lit pixels)"
echo "package check: working-folder mode ok"
