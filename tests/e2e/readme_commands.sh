#!/usr/bin/env bash
# Runs the README's commands as written, from a folder laid out like a fresh clone after
# `./setup.sh build` (the pictures, tests/log and the build's bin and share folders), with /tmp
# replaced by a scratch folder:
#  - the two-terminal road of "Trying it without a device": the program must open COM1, the
#    simulator, and ask it for a result;
#  - the viewer's exports of "Without a window, for scripts".
# Exits 77 (skipped) without Xvfb.
# usage: readme_commands.sh <source folder> <build folder>
set -euo pipefail
source_dir="$1"
build_dir="$2"
command -v Xvfb >/dev/null || { echo "Xvfb is missing"; exit 77; }

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "README: $*" >&2; exit 1; }

# The indented lines of the first code block after the line $1, joined where they end in "\".
block_after() {
    awk -v heading="$1" '
        index($0, heading) == 1 { found = 1; next }
        found && /^    / { sub(/^    /, ""); line = line $0; if (line ~ /\\$/) { sub(/\\$/, "", line); next } print line; line = ""; seen = 1; next }
        found && seen && !/^    / { exit }' "$source_dir/README.md"
}

project="$scratch/project"
mkdir -p "$project/build" "$project/tests"
ln -s "$source_dir/assets" "$project/assets"
ln -s "$source_dir/tests/log" "$project/tests/log"
ln -s "$build_dir/bin" "$project/build/bin"
ln -s "$build_dir/share" "$project/build/share"
mkdir "$scratch/tmp"

road="$(block_after '### Trying it without a device')"
[ "$(printf '%s\n' "$road" | wc -l)" -eq 3 ] || fail "the road is not three commands: $road"
road="${road//\/tmp\//$scratch/tmp/}"
setting="$(printf '%s\n' "$road" | sed -n 1p | sed 's/ *#.*//')"
simulator="$(printf '%s\n' "$road" | sed -n 2p | sed 's/ *#.*//')"
program="$(printf '%s\n' "$road" | sed -n 3p | sed 's/ *#.*//')"
case "$setting" in export\ XDG_CONFIG_HOME=*) ;; *) fail "the road does not start with the configuration folder: $setting" ;; esac

display=":$((600 + RANDOM % 200))"
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
sleep 1
kill -0 "${pids[0]}" 2>/dev/null || fail "Xvfb did not start on $display"

# Each "terminal" is a shell of its own in the project folder that runs the setting first.
(cd "$project" && eval "$setting" && eval "exec $simulator") >"$scratch/simulator.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    grep -q 'COM1 ->' "$scratch/simulator.out" && break
    sleep 0.1
done
(cd "$project" && eval "$setting" && DISPLAY="$display" eval "exec $program") >"$scratch/program.out" 2>&1 &
pids+=($!)
# The device announces a result within seconds; the program answers with its request (105).
for _ in $(seq 300); do
    grep -q '← 105' "$scratch/simulator.out" && break
    sleep 0.1
done
grep -q '← 105' "$scratch/simulator.out" ||
    fail "the program never asked the simulator for a result; simulator: $(cat "$scratch/simulator.out"); program: $(cat "$scratch/program.out")"
echo "road: the program read the simulator"

exports="$(block_after 'Without a window, for scripts:')"
exports="${exports//\/tmp\//$scratch/tmp/}"
(cd "$project" && eval "$exports") >"$scratch/summary.out" || fail "the export command failed: $exports"
for file in out.csv out.png out.svg; do
    [ -s "$scratch/tmp/$file" ] || fail "the export command wrote no $file"
done
[ -s "$scratch/summary.out" ] || fail "the export command printed no summary"
echo "exports: csv, png, svg and the summary written"
