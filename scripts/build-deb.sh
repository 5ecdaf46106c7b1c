#!/bin/sh
# Builds the Debian package from this tree: installs what the package build
# needs, builds in a copy of the sources (so nothing is written beside the
# checkout), checks the result with lintian and leaves
# build-deb/demoplay_VERSION_ARCH.deb. Takes minutes: ./check does not run it.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
. scripts/packages.sh
demoplay_install_packages debhelper lintian desktop-file-utils dpkg-dev $DEMOPLAY_RUNTIME_PACKAGES

version=$(sed -n '1s/^demoplay (\([^)]*\)).*/\1/p' debian/changelog)
work=$(mktemp -d "${TMPDIR:-/tmp}/demoplay-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/demoplay-$version"
# The files of the checkout (committed or not), without build trees.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --no-recursion
else
    tar -cf - --exclude='./build*' --exclude=./.git .
fi | tar -xf - -C "$work/demoplay-$version"

# The machine is often shared: four jobs unless told otherwise.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=4}"
(cd "$work/demoplay-$version" && dpkg-buildpackage -b -us -uc)

changes=$(ls "$work"/demoplay_"$version"_*.changes)
echo "lintian:" >&2
lintian --fail-on error --info "$changes"
mkdir -p build-deb
cp "$work"/demoplay_"$version"_*.deb build-deb/
ls -l "$top"/build-deb/demoplay_"$version"_*.deb
