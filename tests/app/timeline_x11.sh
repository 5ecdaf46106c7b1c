#!/bin/sh
# The timeline editor on a real X server (run under xvfb-run with a 1280x720
# screen): a new folder is built, played with --sources, F2 shows the
# timeline, a clip is dragged with the mouse and lands on the beat grid, the
# title (the sources folder's name) shows the unsaved edit, Ctrl+S writes the source and (started by
# hand, not by live) rebuilds the production, Ctrl+Z and Ctrl+S write the
# original back, Right nudges the selected clip, Shift drags off the grid,
# Escape with unsaved edits asks Save / Discard / Cancel, SIGTERM keeps the
# unsaved edits for the next start to restore, and a Quit clip holds the
# picture instead of ending the player.
# usage: timeline_x11.sh DEMOTOOL DEMOPLAY
demotool=$1
player=$2
[ -n "$DISPLAY" ] || { echo "timeline_x11: no DISPLAY; run under xvfb-run" >&2; exit 1; }
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() { failed=1; echo "FAIL $1"; sed 's/^/  | /' "$work/err"; }

wait_for() {
    i=0
    while [ $i -lt 400 ]; do
        grep -q -- "$1" "$work/err" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

"$demotool" new "$work/src" >/dev/null 2>&1 || { echo "FAIL new"; exit 1; }
# 120 beats a minute: a bar is 2 s. The view fits the music's 18 s (longer than the clips).
source="$work/src/project/demo.json"
awk '/^  "clips": \[/ { exit } { print }' "$source" >"$work/head.json"
{
    cat "$work/head.json"
    cat <<'JSON'
  "clips": [
    {"clipKind": "SceneView", "layer": 0, "start": {"bar": 0}, "end": {"bar": 8}, "params": [0, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0]},
    {"clipKind": "NoOp", "name": "mover", "layer": 2, "start": {"bar": 1}, "end": {"bar": 2}},
    {"clipKind": "Quit", "layer": 0, "start": {"bar": 8}, "end": {"bar": 8, "beat": 1}}
  ]
}
JSON
} >"$source"
"$demotool" build "$work/src" -o "$work/out" 2>"$work/err" || { fail "build"; exit 1; }
original=$(grep '"mover"' "$source")

cd "$work" && "$player" --data out --sources src --mode 1280x720 --at 15 >"$work/out.txt" 2>"$work/err" &
pid=$!
wait_for "^audio: " || fail "the player did not load"
window=
i=0
while [ -z "$window" ] && [ $i -lt 100 ]; do
    window=$(xdotool search --onlyvisible --name '^src$' 2>/dev/null | head -n 1)
    sleep 0.1
    i=$((i + 1))
done
[ -n "$window" ] || fail "no player window"
sleep 2 # past 16 s: the Quit clip
kill -0 "$pid" 2>/dev/null && echo "ok   a Quit clip holds the picture with --sources" || fail "the player ended at the Quit clip"

xdotool windowfocus --sync "$window" key F2
sleep 0.5
# The panel's layout at 1280x720 fitted to 18 s: 14.976 ms a pixel from
# -360 ms at x 30; layer 2's row is centred at y 667. The clip runs from
# x 187.6 to 321.1; dragged 80 px (1198 ms), its start (2 s) lands nearest
# the beat at 3 s: bar 1, beat 2. (Its end moves by the same float, so it is
# written in seconds unless that sum falls exactly on a beat.)
xdotool mousemove --window "$window" 250 667 sleep 0.2 mousedown 1 sleep 0.2 \
    mousemove --window "$window" 280 667 sleep 0.2 mousemove --window "$window" 330 667 sleep 0.3 mouseup 1
sleep 0.5
[ "$(xdotool getwindowname "$window")" = "src *" ] && echo "ok   the title shows the unsaved edit" ||
    fail "title '$(xdotool getwindowname "$window")' after an edit"
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+s
wait_for "^editor: saved " || fail "no save line"
expected='    {"clipKind": "NoOp", "name": "mover", "layer": 2, "start": {"bar": 1, "beat": 2}, "end": '
grep -qF -- "$expected" "$source" && echo "ok   the drag snapped to the beat and was saved" ||
    { fail "saved: $(grep '"mover"' "$source")"; }
[ "$(xdotool getwindowname "$window")" = "src" ] && echo "ok   the title is plain after the save" ||
    fail "title '$(xdotool getwindowname "$window")' after the save"
wait_for "^build: project/demo.json: built in " && echo "ok   a save started by hand rebuilds the production" ||
    fail "no build after the save"

xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+z
sleep 0.3
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+s
sleep 0.5
[ "$(grep -c '^editor: saved ' "$work/err")" -eq 2 ] || fail "no second save"
[ "$(grep '"mover"' "$source")" = "$original" ] && echo "ok   undo and save write the clip back" ||
    fail "after undo: $(grep '"mover"' "$source")"

# Over the panel with the clip selected, Right nudges it a grid step (a beat) instead of seeking.
xdotool mousemove --window "$window" 250 667 sleep 0.2 click 1
sleep 0.3
xdotool windowfocus --sync "$window" key --clearmodifiers Right
sleep 0.3
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+s
sleep 0.5
grep -qF '"name": "mover", "layer": 2, "start": {"bar": 1, "beat": 1}' "$source" &&
    echo "ok   Right over the timeline nudges the selected clip a beat" || fail "after Right: $(grep '"mover"' "$source")"

# Shift held: the same drag lands on the millisecond under the pointer, not on the grid.
xdotool mousemove --window "$window" 250 667 sleep 0.2 keydown shift mousedown 1 sleep 0.2 \
    mousemove --window "$window" 280 667 sleep 0.2 mousemove --window "$window" 330 667 sleep 0.3 mouseup 1 \
    sleep 0.2 keyup shift
sleep 0.3
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+s
sleep 0.5
grep -q '"name": "mover", "layer": 2, "start": {"seconds": 3\.[0-9]*}' "$source" &&
    ! grep -q '"name": "mover", "layer": 2, "start": {"seconds": 3}' "$source" &&
    echo "ok   Shift drags off the grid" || fail "after a Shift drag: $(grep '"mover"' "$source")"

# An unsaved edit: Escape asks Save / Discard / Cancel (a dialog in the
# middle of the window); Cancel goes back, Discard quits without saving.
saved=$(cat "$source")
xdotool windowfocus --sync "$window" key --clearmodifiers Up
sleep 0.3
xdotool windowfocus --sync "$window" key --clearmodifiers Escape
sleep 0.5
kill -0 "$pid" 2>/dev/null && grep -q "^editor: unsaved edits: Save, Discard or Cancel" "$work/err" &&
    echo "ok   Escape with unsaved edits asks" || fail "Escape with unsaved edits did not ask"
xdotool mousemove --window "$window" 664 379 click 1
sleep 0.5
xdotool windowfocus --sync "$window" key --clearmodifiers Escape
sleep 0.5
kill -0 "$pid" 2>/dev/null && [ "$(grep -c "^editor: unsaved edits: Save" "$work/err")" -eq 2 ] &&
    echo "ok   Cancel goes back to the editor" || fail "Cancel did not go back, or Escape did not ask again"
xdotool mousemove --window "$window" 597 379 click 1
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$pid" 2>/dev/null; then
    fail "Discard did not quit"
    kill "$pid"
fi
wait "$pid" 2>/dev/null
status=$?
pid=
[ "$status" -eq 0 ] && [ "$(cat "$source")" = "$saved" ] && [ ! -e "$work/src/.recovery/demo.json" ] &&
    echo "ok   Discard quits, the file as last saved, nothing to recover" ||
    fail "status $status after Discard, or the file changed, or a recovery file is left"

# SIGTERM with an unsaved edit keeps it in src/.recovery/demo.json (named on
# standard error); the next start offers it, and restore makes it the
# session's unsaved document.
start_player() {
    cd "$work" && "$player" --data out --sources src --mode 1280x720 >"$work/out.txt" 2>"$work/err" &
    pid=$!
    wait_for "^audio: " || fail "the player did not load"
    window=
    i=0
    while [ -z "$window" ] && [ $i -lt 100 ]; do
        window=$(xdotool search --onlyvisible --name '^src$' 2>/dev/null | head -n 1)
        sleep 0.1
        i=$((i + 1))
    done
    [ -n "$window" ] || fail "no player window"
}
recovery="$work/src/.recovery/demo.json"
start_player
xdotool windowfocus --sync "$window" key F2
sleep 0.5
xdotool mousemove --window "$window" 330 667 sleep 0.2 click 1
sleep 0.3
xdotool windowfocus --sync "$window" key --clearmodifiers Up
sleep 0.3
kill -TERM "$pid"
wait "$pid" 2>/dev/null
pid=
grep -q "^editor: unsaved edits kept in $recovery\$" "$work/err" && grep -q '"name": "mover", "layer": 3' "$recovery" &&
    [ "$(cat "$source")" = "$saved" ] && echo "ok   SIGTERM keeps the unsaved edit in the recovery file" ||
    fail "after SIGTERM: $(grep '"mover"' "$recovery" 2>&1)"
start_player
wait_for "^editor: $recovery holds unsaved edits newer than the sources" || fail "the recovery file was not offered"
sleep 0.5
# The prompt's restore button, at a quarter of the width and 0.3 of the height.
xdotool mousemove --window "$window" 360 274 sleep 0.2 click 1
sleep 0.5
[ "$(xdotool getwindowname "$window")" = "src *" ] && grep -q "^editor: restored the unsaved edits of $recovery" "$work/err" &&
    echo "ok   restore makes the recovered edit the session's, unsaved" ||
    fail "title '$(xdotool getwindowname "$window")' after restore"
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+s
wait_for "^editor: saved " || fail "no save after restore"
sleep 0.3
grep -q '"name": "mover", "layer": 3' "$source" && [ ! -e "$recovery" ] &&
    echo "ok   the restored edit saves, and the recovery file goes" || fail "after the save: $(grep '"mover"' "$source")"
kill -TERM "$pid"
wait "$pid" 2>/dev/null
pid=

exit $failed
