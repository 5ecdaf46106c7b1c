#!/bin/bash
# Installs the build into a private DESTDIR under /usr, in the layout it was
# configured with, and uses it as a user would: every file where it belongs
# (and the build record nowhere), the desktop entry and the AppStream file
# valid, one headless frame of the installed sample with the installed
# player started from another folder without --data (it must find the
# production relative to itself), the same player from inside a production
# folder, the build tree's player from a folder without one, `demotool live`
# finding the installed player without a games folder on PATH. Then every
# library the installed programs load, linked or opened at run time (EGL, the
# GL driver), must come with the package: from a package that the package's
# Depends names or that those depend on.
# usage: install_test.sh BUILD_DIR VERSION SOURCE_DIR PLAYER_DIR DATA_DIR
set -u
build=$(cd "$1" && pwd -P) version=$2 source_dir=$3 player_dir=$4 data_dir=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/demoplay-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

usr=$root/usr
player=$usr/$player_dir/demoplay
production=/usr/$data_dir/production
icons="16 24 32 48 64 128 256"
for f in "$player_dir/demoplay" bin/demotool "$data_dir/production/data/demo.exp" "$data_dir/production/data/data.txt" \
    "$data_dir/production/data/loading.png" share/man/man6/demoplay.6 share/man/man1/demotool.1 \
    share/applications/demoplay.desktop share/metainfo/example.demoplay.demoplay.metainfo.xml \
    share/icons/hicolor/scalable/apps/demoplay.svg $(for s in $icons; do echo "share/icons/hicolor/${s}x$s/apps/demoplay.png"; done) \
    share/bash-completion/completions/demoplay share/bash-completion/completions/demotool \
    share/doc/demoplay/README.md share/doc/demoplay/LICENSE share/doc/demoplay/docs/authoring.md; do
    [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
# Each PNG icon is as large as its folder says (the width and height in its header).
for s in $icons; do
    shown=$(od -An -tu1 -j16 -N8 "$usr/share/icons/hicolor/${s}x$s/apps/demoplay.png" 2>/dev/null |
        awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
    [ "$shown" = "${s}x$s" ] || fail "the ${s}x$s icon is ${shown:-no PNG}"
done
[ -e "$usr/share/doc/demoplay/docs/man" ] && fail "the man page templates were installed as documentation"
found=$(find "$root" -name .demotool-build)
[ -z "$found" ] || fail "the build record was installed: ${found#"$root"}"
grep -qx "Exec=/usr/$player_dir/demoplay --data $production" "$usr/share/applications/demoplay.desktop" ||
    fail "the installed desktop entry does not start $production: $(grep Exec= "$usr/share/applications/demoplay.desktop")"
grep -q "$production" "$usr/share/man/man6/demoplay.6" || fail "the installed man page does not name $production"

# The menu entry and the AppStream file, as software centres read them (the
# tree check also ties the file to its desktop entry and icon).
desktop-file-validate "$usr/share/applications/demoplay.desktop" >"$work/desktop" 2>&1 || fail "desktop-file-validate failed"
grep -E ': (error|warning|hint): ' "$work/desktop" && fail "desktop-file-validate: $(cat "$work/desktop")"
for check in "validate --no-net --pedantic $usr/share/metainfo/example.demoplay.demoplay.metainfo.xml" \
    "validate-tree --no-net $root"; do
    # shellcheck disable=SC2086
    appstreamcli $check >"$work/appstream" 2>&1 || fail "appstreamcli $check: $(cat "$work/appstream")"
    grep -E '^[EW]: ' "$work/appstream" && fail "appstreamcli $check: $(cat "$work/appstream")"
done

# Runs a program from a folder; status, stdout and stderr in $status, $work/out, $work/err.
run_in() {
    local folder=$1
    shift
    (cd "$folder" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy DEMOPLAY_MESSAGE_BOXES=stderr \
        "$@" >"$work/out" 2>"$work/err" </dev/null)
    status=$?
}
is_png() { [ "$(head -c 4 "$1" 2>/dev/null | tail -c 3)" = PNG ]; }

mkdir "$work/elsewhere"
run_in "$work/elsewhere" env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/player-libs" \
    "$player" --headless --mode 64x36 --at 10 --out frame.png
[ $status -eq 0 ] || fail "the installed player from another folder: status $status: $(cat "$work/err")"
grep -qx "demoplay: playing the installed production in $root$production" "$work/err" ||
    fail "the installed player did not say it plays the installed production: $(cat "$work/err")"
is_png "$work/elsewhere/frame.png" || fail "no frame.png in the folder the installed player was started from"
grep -q 'DONE' "$work/out" || fail "the installed sample's loading lines are missing: $(head -3 "$work/out")"

run_in "$work/elsewhere" env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/tool-libs" \
    "$usr/bin/demotool" check "$root$production"
[ $status -eq 0 ] || fail "the installed demotool check of the installed sample: status $status: $(cat "$work/err")"

# A window on an X server (when there is one to start): SDL opens the GL
# library of windows at run time. The player plays on; once it opens the
# sample's music (on standard error, the last of the loading), its window, GL
# context and sound output are open and everything is loaded, and it is stopped.
if command -v xvfb-run >/dev/null; then
    (cd "$work/elsewhere" && SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 640x480x24" sh -c '
        LD_DEBUG=libs LD_DEBUG_OUTPUT="$1" "$2" --windowed --mode 160x90 >"$3" 2>&1 </dev/null &
        player=$!
        tries=0
        until grep -q "^audio: data/" "$3" || [ $tries -ge 1200 ] || ! kill -0 $player 2>/dev/null; do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill $player 2>/dev/null
        wait $player' window "$work/window-libs" "$player" "$work/window-out" >/dev/null 2>&1 </dev/null)
    grep -q DONE "$work/window-out" || fail "the player in a window under Xvfb loaded nothing: $(cat "$work/window-out")"
    grep -qh 'calling init: .*libGLX_mesa' "$work"/window-libs.* 2>/dev/null ||
        fail "the player in a window under Xvfb loaded no GL driver"
fi

run_in "$root$production" "$player" --headless --mode 64x36 --at 10 --out "$work/here.png"
grep -qx "demoplay: playing the production in the current folder" "$work/err" ||
    fail "from inside a production the player did not play the current folder: $(cat "$work/err")"
is_png "$work/here.png" || fail "no frame from inside the production folder"

# A data folder without the project file is not a production.
mkdir -p "$work/partial/data" && touch "$work/partial/data/data.txt"
run_in "$work/partial" "$build/src/app/demoplay" --headless --mode 64x36 --at 10 --out frame.png
grep -qx "demoplay: playing the build tree's production in $(cd "$build" && pwd -P)/production" "$work/err" ||
    fail "the build tree's player did not fall back to its tree's production: $(cat "$work/err")"
is_png "$work/partial/frame.png" || fail "no frame from the build tree's player"

# demotool live starts the installed player though PATH has no games folder
# (root's has none); without a display the player ends at once, and so does live.
run_in "$work/elsewhere" env -u DISPLAY -u WAYLAND_DISPLAY PATH=/usr/bin:/bin "$usr/bin/demotool" new live-source
run_in "$work/elsewhere" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PATH=/usr/bin:/bin \
    timeout 60 "$usr/bin/demotool" live live-source -o live-out
grep -q "^live: playing live-out with $player;" "$work/err" ||
    fail "demotool live did not start the installed player $player: $(cat "$work/err")"

for tool in "$player" "$usr/bin/demotool"; do
    name=$(basename "$tool")
    shown=$("$tool" --version 2>&1)
    [ "$shown" = "$name $version" ] || fail "the installed $name --version shows '$shown', not '$name $version'"
done

# The libraries: those linked (ldd) and those loaded while capturing and
# checking (the dynamic loader's own list, which has what SDL and the GL
# library open at run time), without the programs themselves.
libraries=$( { ldd "$player" "$usr/bin/demotool" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }'
    cat "$work"/player-libs.* "$work"/tool-libs.* "$work"/window-libs.* 2>/dev/null | sed -n 's/.*calling init: //p'; } |
    grep -v "^$root/" | sort -u)
[ "$(wc -l <<<"$libraries")" -gt 20 ] || fail "too few libraries seen loaded: $libraries"
# What the package depends on: the explicit Depends of debian/control and
# what the linked libraries give (as the package build computes it).
mkdir "$work/shlibs" && cp -r "$source_dir/debian" "$work/shlibs/"
shlibs=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$player" -e"$usr/bin/demotool" 2>/dev/null | sed 's/^shlibs:Depends=//')
[ -n "$shlibs" ] || fail "dpkg-shlibdeps found no dependency"
control_depends=$(awk '/^Package: /{ on = ($2 == "demoplay") } on && /^Depends:/{ d = 1; sub(/^Depends:/, ""); print; next }
    on && d && /^[ \t]/ { print; next } { d = 0 }' "$source_dir/debian/control" | tr -d '\n')
# The packages those bring on an installed system: each of them and, over and
# over, what they depend on (any installed alternative, or an installed
# package that provides a virtual one).
closure=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}|${Pre-Depends}, ${Depends}\n' | awk -F'|' -v roots="$shlibs, $control_depends" '
    function clean(s) { gsub(/\([^)]*\)|\[[^]]*\]|:[a-z0-9]+/, "", s); gsub(/[ \t]/, "", s); return s }
    function add(group,    n, alts, i, a, m, ps, j) {
        n = split(clean(group), alts, "|")
        for (i = 1; i <= n; i++) {
            a = alts[i]
            if (a in installed) { if (!(a in seen)) { seen[a] = 1; queue[++tail] = a } }
            else if (a in providers) {
                m = split(providers[a], ps, " ")
                for (j = 1; j <= m; j++) if (!(ps[j] in seen)) { seen[ps[j]] = 1; queue[++tail] = ps[j] }
            }
        }
    }
    $1 ~ /^ii/ {
        installed[$2] = 1; depends[$2] = $4
        n = split(clean($3), ps, ","); for (i = 1; i <= n; i++) if (ps[i] != "") providers[ps[i]] = providers[ps[i]] " " $2
    }
    END {
        n = split(roots, groups, ","); for (i = 1; i <= n; i++) add(groups[i])
        for (head = 1; head <= tail; head++) {
            n = split(depends[queue[head]], groups, ","); for (i = 1; i <= n; i++) add(groups[i])
        }
        for (p in seen) print p
    }' | sort -u)
for library in $libraries; do
    owner=""
    # The package database names a file by the path its package ships, which
    # on a merged /usr may be the other half of /lib and /usr/lib.
    for path in "$library" "$(realpath "$library")"; do
        for candidate in "$path" "${path#/usr}" "/usr$path"; do
            owner=$(dpkg -S "$candidate" 2>/dev/null | grep -v '^diversion' | head -1 | sed 's/: .*//; s/:[a-z0-9]*$//; s/,.*//')
            [ -n "$owner" ] && break 2
        done
    done
    if [ -z "$owner" ]; then
        fail "$library is loaded but belongs to no Debian package"
    elif ! grep -qxF "$owner" <<<"$closure"; then
        fail "$library is loaded, from $owner, which Depends does not bring (add it to debian/control)"
    fi
done
exit $failed
