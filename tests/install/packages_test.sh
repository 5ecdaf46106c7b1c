#!/bin/bash
# The package installer of ./play and ./check for a user who is neither root
# nor has sudo: it names what is missing and the one line to run as root, and
# fails with status 1 instead of stopping at a missing sudo. Run as root, it
# becomes an unprivileged user with a PATH of only the commands the installer
# may use (so a sudo on this machine is not seen); otherwise it is skipped.
# usage: packages_test.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd -P)
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "not root (or no setpriv): cannot become a user without sudo; skipped"
    exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/demoplay-packages-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for c in sh dpkg-query grep id cat; do ln -s "$(command -v "$c")" "$work/bin/$c"; done
# A copy the user can read wherever the checkout lies (a mktemp folder is private).
mkdir "$work/scripts"
cp "$source_dir/scripts/packages.sh" "$work/scripts/"
chmod -R a+rX "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# An installed package and one that is missing: only the missing one is named.
setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH="$work/bin" \
    sh -c '. "$1/scripts/packages.sh"; demoplay_install_packages dpkg demoplay-no-such-package' play "$work" \
    >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "status $status, not 1: $(cat "$work/err")"
[ -s "$work/out" ] && fail "wrote to standard output: $(cat "$work/out")"
grep -q 'missing: demoplay-no-such-package$' "$work/err" || fail "the missing package is not named: $(cat "$work/err")"
grep -qx 'apt-get update && apt-get install --no-install-recommends demoplay-no-such-package' "$work/err" ||
    fail "no line to run as root: $(cat "$work/err")"
grep -q 'sudo: not found' "$work/err" && fail "it tried sudo: $(cat "$work/err")"
exit $failed
