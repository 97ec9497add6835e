#!/bin/sh
# Sends the console close request to console_close_helper and checks that it took the close road:
# exit code 0 and the log's end line written. Under Wine a SIGINT to the process is delivered to
# its console control handler as Ctrl+C, as a real console delivers it on Windows.
#   console_close_drive.sh <folder> <command...>
set -u
folder="$1"
shift
rm -rf "$folder"
mkdir -p "$folder" || exit 1
out="$folder/out.txt"
"$@" "$folder/closing" >"$out" 2>&1 &
pid=$!
tries=0
until grep -q ready "$out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "the helper did not get ready:"
        cat "$out"
        kill "$pid" 2>/dev/null
        exit 1
    fi
    sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?
cat "$out"
if [ "$status" -ne 0 ]; then
    echo "the helper ended with $status instead of taking the close road"
    exit 1
fi
if ! tail -n 1 "$folder/closing.log" | grep -q "^Tavrilo Ende der Messwert-Speicherung:  03.05.2013  09:07:05"; then
    echo "the log has no end line:"
    cat "$folder/closing.log"
    exit 1
fi
echo "the close request took the close road"
