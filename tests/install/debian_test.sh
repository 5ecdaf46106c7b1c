#!/bin/bash
# The package metadata against the build: the changelog carries the build's
# version, Build-Depends is the build list of scripts/packages.sh (less what
# is build-essential or needed only at run time), and the README names every
# package the scripts install.
# usage: debian_test.sh SOURCE_DIR VERSION
set -u
source_dir=$1 version=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

changelog_version=$(sed -n '1s/^demoplay (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ "$changelog_version" = "$version" ] ||
    fail "debian/changelog is at version '$changelog_version', project(VERSION) at $version: add a changelog entry"

# One field of debian/control with its continuation lines, as a list of package names.
field() {
    awk -v name="$1" '
        /^[A-Za-z-]+:/ { on = (tolower($1) == tolower(name) ":"); sub(/^[^:]*:/, "") }
        /^$/ { on = 0 }
        on { print }' "$source_dir/debian/control" |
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

depends=$(field Depends)
for p in '${shlibs:Depends}' fonts-dejavu-core; do
    grep -qxF "$p" <<<"$depends" || fail "debian/control: Depends lacks $p"
done
field Recommends | grep -qx ffmpeg || fail "debian/control: Recommends lacks ffmpeg"
grep -q -- '--buildsystem=cmake' "$source_dir/debian/rules" || fail "debian/rules does not use the cmake build system"
grep -q '^override_dh_auto_test:' "$source_dir/debian/rules" || fail "debian/rules would run the GL and X tests"
# The README names every package the scripts install.
for p in $DEMOPLAY_RUNTIME_PACKAGES $DEMOPLAY_CHECK_PACKAGES; do
    grep -qw -- "$p" "$source_dir/README.md" || fail "scripts/packages.sh installs $p; README.md does not name it"
done
exit $failed
