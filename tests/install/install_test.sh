#!/bin/bash
# Installs the build into a private DESTDIR under /usr and plays one headless
# frame of the installed sample with the installed player, started from
# another folder, without --data: the player must find the production
# relative to itself. Then the same player from inside a production folder,
# and the build tree's player from a folder without one.
# usage: install_test.sh BUILD_DIR VERSION
set -u
build=$(cd "$1" && pwd -P) version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/demoplay-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

usr=$root/usr
for f in bin/demoplay bin/demotool share/demoplay/production/data/demo.exp share/demoplay/production/data/data.txt \
    share/demoplay/production/data/loading.png share/man/man6/demoplay.6 share/man/man1/demotool.1 \
    share/applications/demoplay.desktop share/icons/hicolor/scalable/apps/demoplay.svg \
    share/bash-completion/completions/demoplay share/bash-completion/completions/demotool \
    share/doc/demoplay/README.md share/doc/demoplay/docs/authoring.md; do
    [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
[ -e "$usr/share/doc/demoplay/docs/man" ] && fail "the man page templates were installed as documentation"
grep -qx 'Exec=/usr/bin/demoplay --data /usr/share/demoplay/production' "$usr/share/applications/demoplay.desktop" ||
    fail "the installed desktop entry does not start /usr/share/demoplay/production: $(grep Exec= "$usr/share/applications/demoplay.desktop")"
grep -q '/usr/share/demoplay/production' "$usr/share/man/man6/demoplay.6" ||
    fail "the installed man page does not name /usr/share/demoplay/production"

# Runs a player from a folder; status, stdout and stderr in $status, $work/out, $work/err.
play() {
    local folder=$1 player=$2
    shift 2
    (cd "$folder" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy DEMOPLAY_MESSAGE_BOXES=stderr \
        "$player" "$@" >"$work/out" 2>"$work/err" </dev/null)
    status=$?
}
is_png() { [ "$(head -c 4 "$1" 2>/dev/null | tail -c 3)" = PNG ]; }

mkdir "$work/elsewhere"
play "$work/elsewhere" "$usr/bin/demoplay" --headless --mode 64x36 --at 10 --out frame.png
[ $status -eq 0 ] || fail "the installed player from another folder: status $status: $(cat "$work/err")"
grep -qx "demoplay: playing the installed production in $usr/share/demoplay/production" "$work/err" ||
    fail "the installed player did not say it plays the installed production: $(cat "$work/err")"
is_png "$work/elsewhere/frame.png" || fail "no frame.png in the folder the installed player was started from"
grep -q 'DONE' "$work/out" || fail "the installed sample's loading lines are missing: $(head -3 "$work/out")"

play "$usr/share/demoplay/production" "$usr/bin/demoplay" --headless --mode 64x36 --at 10 --out "$work/here.png"
grep -qx "demoplay: playing the production in the current folder" "$work/err" ||
    fail "from inside a production the player did not play the current folder: $(cat "$work/err")"
is_png "$work/here.png" || fail "no frame from inside the production folder"

# A data folder without the project file is not a production.
mkdir -p "$work/partial/data" && touch "$work/partial/data/data.txt"
play "$work/partial" "$build/src/app/demoplay" --headless --mode 64x36 --at 10 --out frame.png
grep -qx "demoplay: playing the build tree's production in $(cd "$build" && pwd -P)/production" "$work/err" ||
    fail "the build tree's player did not fall back to its tree's production: $(cat "$work/err")"
is_png "$work/partial/frame.png" || fail "no frame from the build tree's player"

for tool in demoplay demotool; do
    shown=$("$usr/bin/$tool" --version 2>&1)
    [ "$shown" = "$tool $version" ] || fail "the installed $tool --version shows '$shown', not '$tool $version'"
done
exit $failed
