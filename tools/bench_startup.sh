#!/usr/bin/env bash
# Start-up and idle benchmark: time from process start to the window shown, CPU used while the
# window sits idle, and resident memory. Runs the program under its own Xvfb in a scratch folder.
# With an installed program as third argument (e.g. /usr/bin/quendar) it runs that in installed
# mode instead: from an empty folder, with a scratch XDG_CONFIG_HOME.
# usage: tools/bench_startup.sh [build-dir] [idle-seconds] [installed-program]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
idle="${2:-20}"
installed="${3:-}"
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench_startup: $tool is missing (apt-get install xvfb xdotool)" >&2
        exit 1
    fi
done
program="${installed:-$build/bin/quendar}"
work="$(mktemp -d)"
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
if [ -z "$installed" ]; then
    cp -r "$here/assets" "$work/assets"
    printf '1\r\n0\r\n' > "$work/cnf.dat"
fi
export XDG_CONFIG_HOME="$work/config"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY="$display"

runs=()
for i in 1 2 3 4 5; do
    start=$(date +%s%N)
    (cd "$work" && exec "$program") >/dev/null 2>&1 &
    app=$!
    # The port does not open here, so the first window shown is the main window; the "Fehler"
    # box follows it.
    # A tight poll; xdotool's own --sync waits half a second between looks.
    # A window that never shows is a failed run, not an endless wait.
    until xdotool search --onlyvisible --name '^Quendar 1.10$' >/dev/null 2>&1; do
        if [ $(( $(date +%s%N) - start )) -gt 20000000000 ]; then
            echo "bench_startup: no window within 20 s" >&2
            exit 1
        fi
    done
    end=$(date +%s%N)
    runs+=($(( (end - start) / 1000000 )))
    if [ "$i" -lt 5 ]; then kill "$app"; wait "$app" 2>/dev/null || true; fi
done
sorted=($(printf '%s\n' "${runs[@]}" | sort -n))
echo "start to window shown: median ${sorted[2]} ms (runs: ${runs[*]} ms)"

# Close the start-up message box, then let the window idle.
sleep 1
xdotool search --name '^Fehler$' key --clearmodifiers Return 2>/dev/null || true
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); sleep "$idle"; t1=$(ticks)
awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$idle" \
    'BEGIN { printf "idle CPU over %d s: %.2f %% of one core\n", s, 100 * d / hz / s }'
grep -E '^VmRSS|^VmHWM' "/proc/$app/status" | awk '{ printf "%s %.1f MiB\n", $1, $2 / 1024 }'
