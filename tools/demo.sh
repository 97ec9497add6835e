#!/usr/bin/env bash
# The demo: the simulated device and the program side by side in a folder of their own
# (demo/ with its own cnf.dat, assets and ports folder), so a real setup is never touched.
# Closing the window ends the simulator too.
# With --layout the simulator plays a whole layout instead: the device at a loop of track, one
# locomotive (address 3) and its command stations on 127.0.0.1 (Z21 on UDP 21105, DCC-EX on TCP
# 2560 and as COM2); the demo switches the track on and sends the locomotive round over DCC-EX,
# so the program shows its passes.
# With --profil the same layout runs twenty times faster and Quendar Profil opens instead, to
# measure the locomotive's speed curve over the simulated Z21 and device, its window with the run's
# settings already filled in; its library stays in demo/ too.
# usage: tools/demo.sh [<build-dir>] [--layout | --profil]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
layout=0
build_arg=""
for arg in "$@"; do
    case "$arg" in
        --layout) layout=1 ;;
        --profil) layout=2 ;;
        *) build_arg="$arg" ;;
    esac
done
build="$(cd "${build_arg:-$here/build}" && pwd)"
demo="$here/demo"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no graphical display here (DISPLAY is unset); start it from a desktop session (or over ssh -X)" >&2
    exit 1
fi

mkdir -p "$demo"
rm -rf "$demo/assets"
cp -r "$here/assets" "$demo/assets"
printf '1\r\n0\r\n' > "$demo/cnf.dat"
export XDG_CONFIG_HOME="$demo/config"
export XDG_DATA_HOME="$demo/data"

if [ "$layout" = 1 ]; then
    "$build/bin/quendar-sim" --layout --com 1 --dccex-com 2 > "$demo/simulator.log" 2>&1 &
elif [ "$layout" = 2 ]; then
    # Twenty seconds of model time per second: a lap takes well under a second at middle steps.
    "$build/bin/quendar-sim" --layout --com 1 --dccex-com 2 --time-scale 20 --quiet \
        > "$demo/simulator.log" 2>&1 &
else
    "$build/bin/quendar-sim" --com 1 --scenario demo --pace 0.5 > "$demo/simulator.log" 2>&1 &
fi
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
# The program opens COM1 at start-up: wait until the simulator has linked it.
for _ in $(seq 50); do
    [ -e "$XDG_CONFIG_HOME/quendar/ports/COM1" ] && break
    sleep 0.1
done

if [ "$layout" = 1 ]; then
    # Track power on and the locomotive forward at step 60 of 128, as any DCC-EX throttle
    # would ask; the connection stays open until the demo ends.
    for _ in $(seq 50); do
        grep -q 'DCC-EX auf TCP' "$demo/simulator.log" && break
        sleep 0.1
    done
    exec 3<>/dev/tcp/127.0.0.1/2560
    printf '<1><t 3 60 1>' >&3
    echo "demo: the simulated layout: Z21 on UDP 127.0.0.1:21105, DCC-EX on TCP 127.0.0.1:2560 and COM2;"
    echo "demo: locomotive 3 runs at step 60, the device is on COM1."
fi

if [ "$layout" = 2 ]; then
    # The window opens with the run's settings in its form: the simulated Z21, the device on
    # COM1, locomotive 3, a short list of steps and times that suit a layout twenty times faster.
    echo "demo: the simulated layout: Z21 on UDP 127.0.0.1:21105, DCC-EX on TCP 127.0.0.1:2560,"
    echo "demo: locomotive 3, the device on COM1. The window has the settings filled in"
    echo "demo:   (Zentrale z21:127.0.0.1, Messgerät COM1, Adresse 3, Stufen 1,16,32,48,64,80,96,112,"
    echo "demo:   Wartezeit 1 s, Stillstand nach 10 s): press Messfahrt starten; the first points"
    echo "demo: appear within a minute. Close the window to end."
    echo "demo: working folder $demo (the simulator's messages are in simulator.log)"
    cd "$demo"
    "$build/bin/quendar-profil" --window --station z21:127.0.0.1 --device COM1 --address 3 \
        --points 1,16,32,48,64,80,96,112 --settle 1 --stall 10
    exit
fi

echo "demo: Quendar with a simulated device; close the window to end."
echo "demo: working folder $demo (the simulator's messages are in simulator.log)"
cd "$demo"
"$build/bin/quendar"
