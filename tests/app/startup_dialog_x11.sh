#!/bin/sh
# The start-up dialog on a real X server: runs the dialog driver, types or
# clicks on its window with xdotool, and checks the line the driver prints
# and its exit status. Run under xvfb-run with the screen each suite expects:
#   input        -screen 0 1024x768x24   keys, mouse, drag
#   16bit        -screen 0 1024x768x16   no 32-bit mode: empty list, OK falls back
#   two-screens  -screen 0 1024x768x24 -screen 1 800x600x24
# usage: startup_dialog_x11.sh SUITE DRIVER
suite=$1
driver=$2
passed=0
failed=0
x_errors=0

for tool in xdotool "$driver"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "startup_dialog_x11: $tool not found" >&2; exit 1; }
done
[ -n "$DISPLAY" ] || { echo "startup_dialog_x11: no DISPLAY; run under xvfb-run" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() {
    failed=$((failed + 1))
    echo "FAIL $1: $2"
    case "$2" in *"X Error of failed request"*) x_errors=$((x_errors + 1)) ;; esac
}

# Starts the dialog; sets pid and wid (its window), waits until it has the
# keyboard focus, which the dialog takes by itself.
start_dialog() {
    "$driver" </dev/null >"$work/out" 2>"$work/err" &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$wid" ] || return 1
    tries=0
    while [ "$(xdotool getwindowfocus 2>/dev/null)" != "$wid" ]; do
        tries=$((tries + 1))
        [ $tries -gt 100 ] && return 1
        sleep 0.05
    done
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # Let the first frames settle before input arrives.
    sleep 0.3
}

# Waits for the driver (10 s at most) and compares its output line.
finish_dialog() { # name expected
    tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            kill "$pid"
            wait "$pid" 2>/dev/null
            fail "$1" "dialog still open after the input"
            return
        fi
        sleep 0.05
    done
    wait "$pid"
    status=$?
    got=$(cat "$work/out")
    if [ "$status" -ne 0 ]; then
        fail "$1" "exit status $status; stderr: $(cat "$work/err")"
    elif [ "$got" != "$2" ]; then
        fail "$1" "printed '$got', expected '$2'"
    else
        pass "$1"
    fi
}

# Dialog units to pixels, as the dialog lays itself out (1.75 pixels a unit).
px() { echo $(( ($1 * 7 + 2) / 4 )); }
# Moves the pointer to dialog units (ux, uy) of the window.
point() { xdotool mousemove --sync $((X + $(px "$1"))) $((Y + $(px "$2"))); }

# name | keys typed | expected line (the 1024x768 screen has one 32-bit mode)
key_cases() {
    cat <<'EOF'
Enter takes the selected mode, full screen|Return|result 1 size 1024x768 fullscreen 1
keypad Enter is Enter too|KP_Enter|result 1 size 1024x768 fullscreen 1
Escape cancels and sets nothing|Escape|result 0 size 1x2 fullscreen 7
unchecking Fullscreen gives windowed|Tab Tab space Return|result 1 size 1024x768 fullscreen 0
checking it again gives full screen|Tab Tab space space Return|result 1 size 1024x768 fullscreen 1
Enter on the focused Cancel cancels|Tab Return|result 0 size 1x2 fullscreen 7
Space on the focused OK is OK|space|result 1 size 1024x768 fullscreen 1
Shift+Tab goes back from OK to the list|shift+Tab Down Up Return|result 1 size 1024x768 fullscreen 1
EOF
}

run_key_cases() {
    key_cases | while IFS='|' read -r name keys expected; do
        if ! start_dialog; then fail "$name" "no dialog window"; kill "$pid" 2>/dev/null; continue; fi
        # xdotool presses and releases each key at once: a tap between two frames.
        # shellcheck disable=SC2086
        xdotool key --delay 30 $keys
        finish_dialog "$name" "$expected"
        echo "$passed $failed" >"$work/counts"
    done
    read -r passed failed <"$work/counts"
}

run_mouse_cases() {
    name="clicking the check box then OK gives windowed"
    if start_dialog; then
        point 14 204 && xdotool click 1 && sleep 0.2
        point 135 202 && xdotool click 1
        finish_dialog "$name" "result 1 size 1024x768 fullscreen 0"
    else fail "$name" "no dialog window"; fi

    name="Cancel button cancels"
    if start_dialog; then
        point 170 202 && xdotool click 1
        finish_dialog "$name" "result 0 size 1x2 fullscreen 7"
    else fail "$name" "no dialog window"; fi

    name="double-click on an entry is OK"
    if start_dialog; then
        point 40 134 && xdotool click --repeat 2 --delay 80 1
        finish_dialog "$name" "result 1 size 1024x768 fullscreen 1"
    else fail "$name" "no dialog window"; fi

    name="dragging the body moves the dialog"
    if start_dialog; then
        x0=$X y0=$Y
        point 60 220 && xdotool mousedown 1 && sleep 0.1
        xdotool mousemove_relative --sync 20 10 && sleep 0.1
        xdotool mousemove_relative --sync 20 20 && sleep 0.1
        xdotool mouseup 1 && sleep 0.3
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        xdotool key Escape
        finish_dialog "$name (still cancels)" "result 0 size 1x2 fullscreen 7"
        if [ $((X - x0)) -eq 40 ] && [ $((Y - y0)) -eq 30 ]; then pass "$name"
        else fail "$name" "moved by $((X - x0)),$((Y - y0)), expected 40,30"; fi
    else fail "$name" "no dialog window"; fi

    name="a drag that starts on the picture moves it too"
    if start_dialog; then
        x0=$X y0=$Y
        point 90 60 && xdotool mousedown 1 && sleep 0.1
        xdotool mousemove_relative --sync -- -30 -15 && sleep 0.1
        xdotool mouseup 1 && sleep 0.3
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        xdotool key Return
        finish_dialog "$name (then OK)" "result 1 size 1024x768 fullscreen 1"
        if [ $((X - x0)) -eq -30 ] && [ $((Y - y0)) -eq -15 ]; then pass "$name"
        else fail "$name" "moved by $((X - x0)),$((Y - y0)), expected -30,-15"; fi
    else fail "$name" "no dialog window"; fi
}

check_centred() {
    name="the dialog is centred on the screen"
    if start_dialog; then
        screen=$(xdotool getdisplaygeometry)
        sw=${screen% *} sh=${screen#* }
        xdotool key Escape
        finish_dialog "$name (then cancels)" "result 0 size 1x2 fullscreen 7"
        dx=$((X * 2 + WIDTH - sw)) dy=$((Y * 2 + HEIGHT - sh))
        if [ ${dx#-} -le 1 ] && [ ${dy#-} -le 1 ] && [ "$WIDTH" -eq 338 ] && [ "$HEIGHT" -eq 404 ]; then pass "$name"
        else fail "$name" "window ${WIDTH}x${HEIGHT} at $X,$Y on ${sw}x${sh}"; fi
    else fail "$name" "no dialog window"; fi
}

# Compares the driver's --list output with the expected lines.
check_list() { # name expected-lines
    got=$("$driver" --list 2>"$work/err")
    if [ "$got" = "$2" ]; then pass "$1"; else fail "$1" "listed '$got', expected '$2'"; fi
}

case "$suite" in
input)
    run_key_cases
    run_mouse_cases
    check_centred
    ;;
16bit)
    check_list "a 16-bit display lists no mode" "desktop 1024x768"
    name="OK with the empty list takes the desktop mode, windowed"
    if start_dialog; then
        xdotool key Return
        finish_dialog "$name" "result 1 size 1024x768 fullscreen 0"
        grep -q "no display mode chosen" "$work/err" && pass "$name: says so on standard error" ||
            fail "$name" "no line on standard error"
    else fail "$name" "no dialog window"; fi
    name="keys on the empty list do nothing harmful"
    if start_dialog; then
        xdotool key --delay 30 Down Up End Home Next Prior Tab Tab Tab space Escape
        finish_dialog "$name" "result 0 size 1x2 fullscreen 7"
    else fail "$name" "no dialog window"; fi
    ;;
two-screens)
    check_list "modes of the second screen are not listed" "$(printf '1024x768, 32 bpp @ 0Hz\ndesktop 1024x768')"
    ;;
*)
    echo "startup_dialog_x11: unknown suite '$suite'" >&2
    exit 1
    ;;
esac

echo "$passed passed, $failed failed"
# The X server can refuse a request of the toolkit's while xdotool works on the
# same window under load (BadWindow on a send): when every failure is such an
# error, the suite runs once more; any other failure fails at once.
if [ "$failed" -gt 0 ] && [ "$failed" -eq "$x_errors" ] && [ -z "$DEMOPLAY_X_RETRIED" ]; then
    echo "every failure was an X protocol error: running the suite once more"
    rm -rf "$work"
    DEMOPLAY_X_RETRIED=1 exec sh "$0" "$suite" "$driver"
fi
[ "$failed" -eq 0 ]
