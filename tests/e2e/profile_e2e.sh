#!/usr/bin/env bash
# Quendar Profil's command line against the simulated layout, both real programs as a user runs
# them: a short run over Z21 and over DCC-EX on TCP must complete with exit 0, write one CSV row
# per step and direction (the locomotive's dead band at step 1 as "stalled", the others with a
# speed that grows with the step) and leave the locomotive standing as the simulator saw it;
# SIGTERM in the middle of a run must end it with exit 1 and the locomotive told to stop; a run
# stopped after its first step must show as interrupted and --continue must measure the rest
# into the same run, each step once, and leave the locomotive standing; while that run is still
# being measured, a second program must list it as running and be refused continuing it.
# Loopback only (the simulator binds 127.0.0.1, free ports), config and data in a scratch folder,
# every wait bounded.
# usage: profile_e2e.sh <quendar-sim> <quendar-profil>
set -euo pipefail
sim_bin="$1"
profil_bin="$2"

scratch="$(mktemp -d)"
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for f in "$scratch"/*.log "$scratch"/*.err; do
        [ -e "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }
    done
    exit 1
}

export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
# Twenty seconds of model time per second keeps a lap well under a second at middle steps.
"$sim_bin" --layout --com 7 --dccex-com 8 --z21-port 0 --dccex-tcp-port 0 --time-scale 20 \
    > "$scratch/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -qs 'DCC-EX auf TCP' "$scratch/sim.log" && [ -e "$XDG_CONFIG_HOME/quendar/ports/COM7" ] && break
    sleep 0.1
done
z21_port="$(sed -n 's/.*Z21 auf UDP 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$scratch/sim.log")"
tcp_port="$(sed -n 's/.*DCC-EX auf TCP 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$scratch/sim.log")"
[ -n "$z21_port" ] && [ -n "$tcp_port" ] || fail "the simulator printed no ports"

# The last speed step the simulated decoder was given, e.g. "Fahrstufe 0/128 vorwärts".
last_step() { grep 'Lok = Fahrstufe' "$scratch/sim.log" | tail -n 1 | sed 's/.*Lok = //'; }

# A completed run: $1 the station, $2 the direction, $3 the CSV rows expected (without header).
completed_run() {
    local station="$1" direction="$2" expected="$3" name rc=0
    name="$(echo "$station" | tr -c 'a-z0-9\n' '_')"
    timeout -s KILL 90 "$profil_bin" --station "$station" --device COM7 --address 3 \
        --points 1,40,80 --direction "$direction" --settle 1 --passes 2:3 --stall 3 \
        --csv "$scratch/$name.csv" 2> "$scratch/$name.err" || rc=$?
    [ "$rc" = 0 ] || fail "$station: exit $rc, expected 0"
    local rows
    rows="$(tail -n +2 "$scratch/$name.csv" | tr -d '\r' | cut -d, -f1,2,9 | tr '\n' ' ')"
    [ "$rows" = "$expected" ] || fail "$station: rows '$rows', expected '$expected'"
    head -n 1 "$scratch/$name.csv" | tr -d '\r' | grep -qx 'direction,step,mm_s,kmh,mph,spread_percent,passes,rejected,status' ||
        fail "$station: CSV header"
    # Per direction the speed grows with the step, and every measured step counted its passes.
    tr -d '\r' < "$scratch/$name.csv" | awk -F, 'NR > 1 && $9 == "ok" {
                 if ($7 < 2 || $7 > 3) bad = 1
                 if (($1 in last) && $4 + 0 <= last[$1]) bad = 1
                 last[$1] = $4 + 0 }
             END { exit bad }' || fail "$station: speeds or passes"
    [[ "$(last_step)" == "Fahrstufe 0/"* ]] || fail "$station: locomotive left at '$(last_step)'"
}

completed_run "z21:127.0.0.1:$z21_port" both \
    "forward,1,stalled forward,40,ok forward,80,ok reverse,1,stalled reverse,40,ok reverse,80,ok "
completed_run "dccex:127.0.0.1:$tcp_port" forward "forward,1,stalled forward,40,ok forward,80,ok "

# SIGTERM once the locomotive runs: exit 1, the reason given, the locomotive stopped.
"$profil_bin" --station "z21:127.0.0.1:$z21_port" --device COM7 --address 3 --points 60,100,120 \
    --direction both --settle 1 --passes 3:5 --stall 3 --csv "$scratch/term.csv" \
    2> "$scratch/term.err" &
profil_pid=$!
for _ in $(seq 200); do
    [[ "$(last_step)" == "Fahrstufe 60/"* ]] && break
    sleep 0.05
done
[[ "$(last_step)" == "Fahrstufe 60/"* ]] || { kill -KILL "$profil_pid"; fail "the run did not start"; }
sleep 0.5
kill -TERM "$profil_pid"
rc=0
for _ in $(seq 100); do
    kill -0 "$profil_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$profil_pid" 2>/dev/null && { kill -KILL "$profil_pid"; fail "SIGTERM did not end the run"; }
wait "$profil_pid" || rc=$?
[ "$rc" = 1 ] || fail "SIGTERM: exit $rc, expected 1"
grep -q 'angehalten' "$scratch/term.err" || fail "SIGTERM: no reason on standard error"
[[ "$(last_step)" == "Fahrstufe 0/"* ]] || fail "SIGTERM: locomotive left at '$(last_step)'"
# Stopped once its first step is kept, then continued: the same run, each step once.
"$profil_bin" --station "z21:127.0.0.1:$z21_port" --device COM7 --address 3 --name Rest \
    --points 40,80 --direction forward --settle 1 --passes 2:3 --stall 3 2> "$scratch/cut.err" &
profil_pid=$!
for _ in $(seq 300); do
    grep -qs 'Stufe 40 (1/2)' "$scratch/cut.err" && break
    sleep 0.1
done
grep -qs 'Stufe 40 (1/2)' "$scratch/cut.err" || { kill -KILL "$profil_pid"; fail "no first step"; }
# Meanwhile a second program sees the run as running and is refused continuing it.
"$profil_bin" --list-runs 3 > "$scratch/busy.log" 2> "$scratch/busy.err" || fail "--list-runs"
busy_line="$(grep ', Rest, ' "$scratch/busy.log")" || fail "the running run is not listed"
[[ "$busy_line" == *"läuft gerade" ]] || fail "running run listed as '$busy_line'"
busy_id="$(echo "$busy_line" | sed -n 's/^Nr\. \([0-9]*\):.*/\1/p')"
rc=0
timeout -s KILL 20 "$profil_bin" --continue "$busy_id" --device COM7 2> "$scratch/busy.err" || rc=$?
[ "$rc" = 2 ] || fail "continuing a running run: exit $rc, expected 2"
grep -q 'gerade von einem anderen Programm' "$scratch/busy.err" || fail "no reason for the refusal"
kill -0 "$profil_pid" 2>/dev/null || fail "the first program did not keep going"
kill -TERM "$profil_pid"
rc=0
timeout 10 tail --pid="$profil_pid" -f /dev/null || { kill -KILL "$profil_pid"; fail "not stopped"; }
wait "$profil_pid" || rc=$?
[ "$rc" = 1 ] || fail "stopped run: exit $rc, expected 1"
"$profil_bin" --list-runs 3 > "$scratch/list.log" 2> "$scratch/list.err" || fail "--list-runs"
cut_line="$(grep ', Rest, ' "$scratch/list.log")" || fail "the stopped run is not listed"
[[ "$cut_line" == *"1 von 2 Stufen, unterbrochen"* ]] || fail "listed as '$cut_line'"
run_id="$(echo "$cut_line" | sed -n 's/^Nr\. \([0-9]*\):.*/\1/p')"
rc=0
timeout -s KILL 90 "$profil_bin" --continue "$run_id" --device COM7 --csv "$scratch/whole.csv" \
    2> "$scratch/continue.err" || rc=$?
[ "$rc" = 0 ] || fail "--continue: exit $rc, expected 0"
rows="$(tail -n +2 "$scratch/whole.csv" | tr -d '\r' | cut -d, -f1,2,9 | tr '\n' ' ')"
[ "$rows" = "forward,40,ok forward,80,ok " ] || fail "continued run: rows '$rows'"
grep -c 'Stufe' "$scratch/continue.err" | grep -qx 1 || fail "--continue measured more than the rest"
"$profil_bin" --list-runs 3 > "$scratch/list.log" 2> "$scratch/list.err" || fail "--list-runs"
grep -q "^Nr\. $run_id: .*, Rest, 2 von 2 Stufen, abgeschlossen\$" "$scratch/list.log" ||
    fail "continued run listed as '$(grep ', Rest, ' "$scratch/list.log")'"
[ "$(grep -c ', Rest, ' "$scratch/list.log")" = 1 ] || fail "--continue made a new run"
[[ "$(last_step)" == "Fahrstufe 0/"* ]] || fail "continued: locomotive left at '$(last_step)'"
"$profil_bin" --continue "$run_id" --device COM7 2> "$scratch/again.err" && rc=0 || rc=$?
[ "$rc" = 2 ] || fail "continuing a completed run: exit $rc, expected 2"
echo "profile_e2e: passed"
