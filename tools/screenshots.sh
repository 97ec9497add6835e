#!/usr/bin/env bash
# Makes the user guide's pictures (docs/anleitung/*.png) from the real programs, so they show what
# the programs show today: its own Xvfb, the simulated device, clicks and keys with xdotool, and
# ImageMagick's import for the pictures. Nothing of the user's setup is touched: the programs run
# in a scratch folder with a scratch XDG_CONFIG_HOME.
# Quendar Profil's pictures come from a run on the simulated layout; the finished run is also the
# README's docs/profil.png. With "profil" as third argument only those are made.
# usage: tools/screenshots.sh [build-dir] [picture-folder] [profil]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
out="${2:-$here/docs/anleitung}"
only="${3:-}"
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
for program in quendar quendar-sim quendar-auswertung quendar-profil; do
    [ -x "$build/bin/$program" ] || { echo "screenshots: $build/bin/$program is missing (./setup.sh build)" >&2; exit 1; }
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

display=":$((400 + RANDOM % 200))"
Xvfb "$display" -screen 0 1280x900x24 -br -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
sleep 1
kill -0 "${pids[0]}" 2>/dev/null || { echo "screenshots: Xvfb did not start on $display" >&2; exit 1; }
export DISPLAY="$display"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data"
export LANG=C.UTF-8 # the programs are German whatever the system says
mkdir -p "$scratch/work"

# The id of the newest visible window whose title matches $1, waiting up to ten seconds.
window() {
    local id=""
    for _ in $(seq 100); do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "screenshots: no window '$1'" >&2
    return 1
}
# Saves window $1 as $2.png.
shot() {
    import -window "$1" "$out/$2.png"
    echo "screenshots: $out/$2.png"
}
# Saves everything on the screen, cut to what is not background, as $1.png (a dialog together
# with the window below it).
screen_shot() {
    import -window root "$scratch/root.png"
    convert "$scratch/root.png" -trim +repage "$out/$1.png"
    echo "screenshots: $out/$1.png"
}
# Keys typed into window $1 (the rest: xdotool key arguments), through the X test extension,
# which Qt takes like real keys.
keys() {
    local id="$1"; shift
    xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
    xdotool key --delay 30 "$@"
}
text() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    xdotool type --delay 30 "$2"
}
# Clicks button $2 (0 = plug, 1 = log, 2 = statistics, 3 = cancel) of main window $1, at the
# places the window has at its starting width.
click_button() {
    xdotool mousemove --window "$1" $((139 + 35 * $2)) 187 click 1
}
start_program() {
    (cd "$scratch/work" && exec "$build/bin/quendar") >/dev/null 2>&1 &
    app=$!
    pids+=("$app")
}
start_simulator() {
    "$build/bin/quendar-sim" --com 1 --scenario demo --pace 0.3 --quiet >/dev/null 2>&1 &
    sim=$!
    pids+=("$sim")
    for _ in $(seq 50); do
        [ -e "$XDG_CONFIG_HOME/quendar/ports/COM1" ] && break
        sleep 0.1
    done
}

# Quendar Profil on the simulated layout, twenty times faster: the settings filled in, a run
# under way and the finished run.
profile_shots() {
    "$build/bin/quendar-sim" --layout --com 1 --dccex-com 2 --z21-port 0 --dccex-tcp-port 0 \
        --time-scale 20 --quiet >"$scratch/layout.log" 2>&1 &
    local layout=$!
    pids+=("$layout")
    for _ in $(seq 100); do
        grep -qs 'DCC-EX auf TCP' "$scratch/layout.log" && break
        sleep 0.1
    done
    local port
    port="$(sed -n 's/.*Z21 auf UDP 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$scratch/layout.log")"
    "$build/bin/quendar-profil" >/dev/null 2>&1 &
    local profil=$!
    pids+=("$profil")
    local win
    win="$(window '^Quendar Profil$')"
    sleep 1
    # Each field at the place it has in the window's starting size: click, replace, type.
    field() {
        xdotool mousemove --window "$win" "$1" "$2" click 1
        xdotool key ctrl+a
        xdotool type --delay 20 "$3"
    }
    field 180 404 "z21:127.0.0.1:$port"
    field 175 433 "1"
    field 180 490 "BR 212"
    field 180 546 "1,16,24,32,40,48,64,80,96,112"
    field 175 602 "1"
    field 125 631 "2"
    field 232 631 "3"
    field 175 689 "10"
    xdotool mousemove --window "$win" 700 20
    sleep 0.5
    shot "$win" profil-einstellungen
    xdotool mousemove --window "$win" 136 718 click 1
    sleep 45 # past the standing steps, into the curve
    shot "$win" profil-lauf
    # Done when STOPP turns grey again; at most three minutes.
    for _ in $(seq 180); do
        xdotool search --onlyvisible --name '^Quendar Profil$' >/dev/null || break
        import -window "$win" -crop 60x20+330+20 "$scratch/stop.png" 2>/dev/null || true
        [ "$(convert "$scratch/stop.png" -format '%[fx:mean.r-mean.g>0.1]' info: 2>/dev/null)" = 0 ] && break
        sleep 1
    done
    sleep 1
    xdotool mousemove --window "$win" 700 20
    sleep 0.5
    shot "$win" profil-fertig
    cp "$out/profil-fertig.png" "$here/docs/profil.png"
    echo "screenshots: $here/docs/profil.png"
    kill "$profil"; wait "$profil" 2>/dev/null || true
    kill "$layout"; wait "$layout" 2>/dev/null || true
}
if [ "$only" = profil ]; then
    profile_shots
    exit 0
fi

# 1. No device: the start-up box, then the window without a port. COM5 leads to an adapter that
# is not plugged in (COM1 may reach a real port of this machine).
mkdir -p "$scratch/nodevice/quendar/ports"
ln -s /dev/ttyUSB-nicht-eingesteckt "$scratch/nodevice/quendar/ports/COM5"
printf '5\r\n0\r\n' >"$scratch/nodevice/quendar/cnf.dat"
XDG_CONFIG_HOME="$scratch/nodevice" start_program
box="$(window '^Fehler$')"
sleep 0.5
screen_shot start-fehler
keys "$box" Return
main="$(window '^Quendar 1.10$')"
sleep 0.5
shot "$main" nicht-geoeffnet
kill "$app"; wait "$app" 2>/dev/null || true

# 2. With the simulated device: logging, statistics, a few measurements.
start_simulator
start_program
main="$(window '^Quendar 1.10$')"
sleep 1
click_button "$main" 1
save="$(window 'Log-Datei|Speichern|Messwert')"
sleep 1
shot "$save" speichern
text "$save" "$scratch/messfahrt.log"
keys "$save" Return
sleep 0.5
click_button "$main" 2
sleep 25
xdotool mousemove --window "$main" 300 20 # the mouse off the buttons, so no tooltip shows
sleep 0.5
shot "$main" fenster

# 3. The port dialog with the ports it found.
click_button "$main" 0
dialog="$(window 'Schnittstelle')"
sleep 0.5
shot "$dialog" port-dialog
keys "$dialog" ctrl+a
text "$dialog" "COM3"
sleep 0.3
shot "$dialog" port-dialog-com3
keys "$dialog" ctrl+a
text "$dialog" "1"
keys "$dialog" Return
sleep 1

# 4. The device goes away.
kill "$sim"; wait "$sim" 2>/dev/null || true
sleep 1.5
shot "$main" verbindung-verloren
kill -TERM "$app"; wait "$app" 2>/dev/null || true

# 5. Quendar Auswertung with the log just written.
"$build/bin/quendar-auswertung" "$scratch/messfahrt.log" >/dev/null 2>&1 &
viewer=$!
pids+=("$viewer")
win="$(window 'Auswertung')"
xdotool windowsize "$win" 1100 760
sleep 2
shot "$win" auswertung
kill "$viewer"; wait "$viewer" 2>/dev/null || true

# 6. Quendar Profil.
profile_shots
