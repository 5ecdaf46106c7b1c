#!/bin/bash
# The package metadata against the build: the changelog (and the AppStream
# file's newest release) carries the build's version, Build-Depends is the
# build list of scripts/packages.sh (less what is build-essential or needed
# only at run time), the binary packages are split as the layout needs, every
# lintian override gives its reason, the licence and debian/copyright agree,
# and the README names every package the scripts install.
# usage: debian_test.sh SOURCE_DIR VERSION
set -u
source_dir=$1 version=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

changelog_version=$(sed -n '1s/^demoplay (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ "$changelog_version" = "$version" ] ||
    fail "debian/changelog is at version '$changelog_version', project(VERSION) at $version: add a changelog entry"

# One field of one paragraph of debian/control (the source's, or a binary
# package's) with its continuation lines, as a list of package names.
# usage: field NAME [PACKAGE]
field() {
    awk -v name="$1" -v package="${2:-}" '
        BEGIN { mine = (package == "") }
        /^$/ { on = 0; mine = 0; next }
        /^Package:/ { mine = ($2 == package) }
        /^[A-Za-z-]+:/ { on = (tolower($1) == tolower(name) ":"); sub(/^[^:]*:/, "") }
        on && mine { print }' "$source_dir/debian/control" |
        tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' |
        grep -v '^$' | sort -u
}

. "$source_dir/scripts/packages.sh"
# g++ is build-essential; the GL driver and the dialog's font are needed only to run.
run_only="g++ libgl1-mesa-dri fonts-dejavu-core"
build_list=$(for p in $DEMOPLAY_RUNTIME_PACKAGES; do
    case " $run_only " in *" $p "*) ;; *) echo "$p" ;; esac
done | sort -u)
build_depends=$(field Build-Depends | grep -v '^debhelper-compat$')
for p in $(comm -23 <(echo "$build_list") <(echo "$build_depends")); do
    fail "scripts/packages.sh builds with $p; debian/control's Build-Depends lacks it"
done
for p in $(comm -13 <(echo "$build_list") <(echo "$build_depends")); do
    fail "debian/control Build-Depends on $p; the build list in scripts/packages.sh does not have it"
done
field Build-Depends | grep -qx 'debhelper-compat' || fail "debian/control: no debhelper-compat in Build-Depends"
grep -q 'debhelper-compat (= 13)' "$source_dir/debian/control" || fail "debian/control: debhelper compat is not 13"

# The programs in demoplay, the sample in demoplay-data (one for every architecture).
depends=$(field Depends demoplay)
for p in '${shlibs:Depends}' demoplay-data fonts-dejavu-core libegl1 libgl1; do
    grep -qxF "$p" <<<"$depends" || fail "debian/control: demoplay's Depends lacks $p"
done
grep -q 'demoplay-data (= ${source:Version})' "$source_dir/debian/control" ||
    fail "debian/control: demoplay does not depend on the demoplay-data of its own version"
field Recommends demoplay | grep -qx ffmpeg || fail "debian/control: demoplay's Recommends lacks ffmpeg"
[ "$(field Architecture demoplay-data)" = all ] || fail "debian/control: demoplay-data is not Architecture: all"
grep -q '^Static-Built-Using: ' "$source_dir/debian/control" || fail "debian/control: no Static-Built-Using"
grep -qx 'usr/share/games/demoplay' "$source_dir/debian/demoplay-data.install" ||
    fail "debian/demoplay-data.install does not hold the sample at usr/share/games/demoplay"
grep -q -- '--buildsystem=cmake' "$source_dir/debian/rules" || fail "debian/rules does not use the cmake build system"
grep -q '^override_dh_auto_test:' "$source_dir/debian/rules" || fail "debian/rules would run the GL and X tests"
grep -q -- '-DDEMOPLAY_DATA_DIR=share/games/demoplay' "$source_dir/debian/rules" ||
    fail "debian/rules does not put the sample into share/games/demoplay"
[ -x "$source_dir/debian/tests/capture-installed-sample" ] && grep -q '^Tests: capture-installed-sample' \
    "$source_dir/debian/tests/control" || fail "debian/tests: no installed-package test"

# Every lintian override says why, on the comment lines right above it.
for overrides in "$source_dir"/debian/*.lintian-overrides; do
    [ -e "$overrides" ] || continue
    awk -v file="${overrides#"$source_dir"/}" '
        /^#/ { reason = 1; next }
        /^[[:space:]]*$/ { reason = 0; next }
        !reason { print "FAIL: " file ":" NR ": an override without a reason above it: " $0; bad = 1 }
        { reason = 0 }
        END { exit bad }' "$overrides" || failed=1
done

# The licence: MIT in LICENSE, the same holder and the Expat text in debian/copyright.
grep -qx 'MIT License' "$source_dir/LICENSE" || fail "LICENSE is not the MIT licence"
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$source_dir/debian/copyright" ||
    fail "debian/copyright is not in the machine-readable format"
awk '/^Files: \*$/ { on = 1 } on && /^Copyright:/ { sub(/^Copyright: /, ""); print; exit }' "$source_dir/debian/copyright" |
    grep -qxF "$holder" || fail "debian/copyright's Files: * does not name '$holder', the holder LICENSE names"
for code in ImGui stb_truetype.h stb_rect_pack.h; do
    grep -q "$code" "$source_dir/debian/copyright" || fail "debian/copyright does not name $code, built into the programs"
done

release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$source_dir"/dist/*.metainfo.xml | head -1)
[ "$release" = "$version" ] || fail "the AppStream file's newest release is '$release', the build's version $version"

# The README names every package the scripts install.
for p in $(echo $DEMOPLAY_RUNTIME_PACKAGES $DEMOPLAY_CHECK_PACKAGES $DEMOPLAY_PACKAGING_PACKAGES | tr " " "\n" | sort -u); do
    grep -qw -- "$p" "$source_dir/README.md" || fail "scripts/packages.sh installs $p; README.md does not name it"
done
exit $failed
