#!/bin/sh
# The built program runs from any folder: started where no assets folder is, it takes the
# installed layout's pictures, which the build tree mirrors.
#   built_layout.sh <quendar binary>
set -eu
program="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/empty"
help="$(cd "$scratch/empty" && XDG_CONFIG_HOME="$scratch/config" "$program" --help)"
pictures="$(printf '%s\n' "$help" | sed -n 's/^  Bilder *//p')"
printf '%s\n' "$help" | grep -q '^Dieser Aufruf: installiert$' || { echo "not in installed mode: $help"; exit 1; }
[ -f "$pictures/10.jpg" ] || { echo "no pictures where the built program looks: $pictures"; exit 1; }
[ -f "$pictures/logo.bmp" ] || { echo "the picture folder is incomplete: $pictures"; exit 1; }
[ -z "$(ls -A "$scratch/empty")" ] || { echo "wrote into the working folder"; exit 1; }
echo "pictures found in $pictures"
