#!/bin/sh
# Builds the Debian packages from this tree and checks them as a maintainer
# would: installs what the package build needs, builds twice, each time in a
# copy of the sources in a folder of its own (so nothing is written beside
# the checkout), and fails unless the two builds gave identical .deb files;
# runs lintian with every tag shown (--pedantic) and fails on any error or
# warning that no override covers; runs the installed-package test
# (debian/tests) with autopkgtest where it is installed. Leaves the packages
# in build-deb/. Takes minutes: ./check does not run it.
#
# DEMOPLAY_AUTOPKGTEST: the autopkgtest virtualisation server and its
# arguments (default "null": the packages are installed on this machine for
# the test and purged afterwards unless they were installed before); "none"
# leaves the test out.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
. scripts/packages.sh
demoplay_install_packages $DEMOPLAY_PACKAGING_PACKAGES $DEMOPLAY_RUNTIME_PACKAGES

version=$(dpkg-parsechangelog -S Version)
work=$(mktemp -d "${TMPDIR:-/tmp}/demoplay-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files of the checkout (committed or not), without build trees.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf "$work/sources.tar" --no-recursion
else
    tar -cf "$work/sources.tar" --exclude='./build*' --exclude=./.git .
fi

# The machine is often shared: four jobs unless told otherwise. The build
# date is the changelog's, whatever the environment says, so both builds
# (and anyone's) stamp the same time on every file.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=4}"
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -S Timestamp)
export SOURCE_DATE_EPOCH
for build in first second-build-elsewhere; do
    mkdir -p "$work/$build/demoplay-$version"
    tar -xf "$work/sources.tar" -C "$work/$build/demoplay-$version"
    echo "building the packages in $work/$build" >&2
    (cd "$work/$build/demoplay-$version" && dpkg-buildpackage -b -us -uc) >"$work/$build.log" 2>&1 ||
        { tail -40 "$work/$build.log" >&2; echo "build-deb: dpkg-buildpackage failed in $work/$build" >&2; exit 1; }
done

# Reproducible: the second build, in another folder, made the same files.
different=0
for deb in "$work"/first/*.deb; do
    name=$(basename "$deb")
    if ! cmp -s "$deb" "$work/second-build-elsewhere/$name"; then
        echo "build-deb: $name differs between two builds of one tree:" >&2
        for b in first second-build-elsewhere; do
            (cd "$work/$b" && dpkg-deb -I "$name" && dpkg-deb -c "$name" | sed 's/  */ /g') >"$work/$b-$name.txt"
        done
        diff "$work/first-$name.txt" "$work/second-build-elsewhere-$name.txt" >&2 || true
        different=1
    fi
done
[ $different -eq 0 ] || { echo "build-deb: the packages are not reproducible" >&2; exit 1; }
echo "reproducible: the two builds gave identical packages" >&2

mkdir -p build-deb
rm -f build-deb/*.deb build-deb/*.changes build-deb/*.buildinfo
cp "$work"/first/*.deb "$work"/first/*.changes "$work"/first/*.buildinfo build-deb/

# Overridden tags show too, with their reasons (O:); only errors and
# warnings that no override covers fail (lintian's own --fail-on counts
# overridden tags once they are shown).
echo "lintian:" >&2
lintian --pedantic --info --show-overrides build-deb/demoplay_"$version"_*.changes | tee "$work/lintian.txt"
if grep -q '^[EW]: ' "$work/lintian.txt"; then
    echo "build-deb: lintian reports errors or warnings without an override" >&2
    exit 1
fi

test_server=${DEMOPLAY_AUTOPKGTEST:-null}
if [ "$test_server" = none ]; then
    echo "autopkgtest: left out (DEMOPLAY_AUTOPKGTEST=none)" >&2
elif ! command -v autopkgtest >/dev/null 2>&1; then
    echo "autopkgtest: not installed, the installed-package test is left out" >&2
else
    installed_before=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' demoplay demoplay-data 2>/dev/null |
        awk '$1 ~ /^ii/ { print $2 }')
    status=0
    # shellcheck disable=SC2086
    autopkgtest -B "$work/first/demoplay-$version/" build-deb/demoplay_"$version"_*.deb \
        build-deb/demoplay-data_"$version"_all.deb -- $test_server || status=$?
    if [ "$test_server" = null ] && [ -z "$installed_before" ]; then
        as_root=""
        [ "$(id -u)" -ne 0 ] && as_root=sudo
        DEBIAN_FRONTEND=noninteractive $as_root apt-get purge -y -qq demoplay demoplay-data >/dev/null 2>&1 || true
    fi
    # 2: at least one test was skipped, which these tests never ask for.
    [ $status -eq 0 ] || { echo "build-deb: autopkgtest failed (status $status)" >&2; exit 1; }
fi
ls -l "$top"/build-deb/*.deb
