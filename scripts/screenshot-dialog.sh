#!/bin/sh
# Takes docs/images/startup-dialog.png: the start-up dialog shown on Xvfb,
# grabbed with ffmpeg, then closed with Escape.
# usage: scripts/screenshot-dialog.sh [BUILD_DIR]   (default: build-screenshot)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-screenshot}
out=$root/docs/images/startup-dialog.png

. "$root/scripts/packages.sh"
demoplay_install_packages $DEMOPLAY_RUNTIME_PACKAGES xvfb xauth xdotool ffmpeg
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" dialog_driver >/dev/null
mkdir -p "$(dirname "$out")"

xvfb-run -a -s "-screen 0 1920x1080x24" sh -eu -c '
    "$1" </dev/null >/dev/null &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" \
        -i "$DISPLAY+$X,$Y" -frames:v 1 "$2"
    xdotool key Escape
    wait "$pid"
' screenshot "$build/tests/app/dialog_driver" "$out"
echo "wrote $out" >&2
