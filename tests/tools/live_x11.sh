#!/bin/sh
# demotool live on a real X server: a new folder is built and played in a
# window with --watch; a saved shader reloads in the running player, a broken
# one is refused; ending live ends the player too. Run under xvfb-run.
# usage: live_x11.sh DEMOTOOL
demotool=$1
[ -n "$DISPLAY" ] || { echo "live_x11: no DISPLAY; run under xvfb-run" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { failed=1; echo "FAIL $1"; sed 's/^/  | /' "$work/err"; }

# Waits up to 60 s for a line in live's standard error.
wait_for() {
    i=0
    while [ $i -lt 600 ]; do
        grep -q -- "$1" "$work/err" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

"$demotool" new "$work/src" 2>/dev/null || { echo "FAIL new"; exit 1; }
SDL_AUDIODRIVER=dummy "$demotool" live "$work/src" --mode 320x180 >"$work/out" 2>"$work/err" &
live=$!
wait_for "^live: playing" || fail "live did not start the player"
player=$(pgrep -P "$live" | head -n 1)
[ -n "$player" ] || fail "no player under live"
wait_for "^audio: data/music.ogg" || fail "the player did not load"
sleep 0.5

sed -i 's/glow \* 0.35/glow * 0.8/' "$work/src/shaders/shiny.frag"
wait_for "^reload: data/shaders/shiny.frag: reloaded in [0-9]* ms$" && echo "ok   a saved shader reloads" ||
    fail "no reload after a save"
printf 'not glsl (\n' >>"$work/src/shaders/shiny.frag"
wait_for "^reload: refused: data/shaders/shiny.frag: " && echo "ok   a broken shader is refused" ||
    fail "no refusal of a broken shader"
kill -0 "$player" 2>/dev/null || fail "the player ended on a refused reload"

kill "$live"
wait "$live"
status=$?
[ "$status" -eq 143 ] && echo "ok   live ends with status 128 + SIGTERM" || fail "live ended with status $status"
sleep 0.5
if [ -n "$player" ] && kill -0 "$player" 2>/dev/null; then
    fail "the player outlived live"
    kill "$player"
else
    echo "ok   the player ends with live"
fi
exit $failed
