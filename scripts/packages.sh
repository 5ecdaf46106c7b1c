#!/bin/sh
# The one list of Debian packages this project needs; sourced by ./play, ./check,
# CI and scripts/build-deb.sh.
# Build and run: compiler, build tools, window/GL/audio/image libraries, the
# icon drawing (the PNG icons are made from the SVG at build time).
DEMOPLAY_RUNTIME_PACKAGES="g++ cmake ninja-build pkg-config libsdl2-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev libpng-dev zlib1g-dev libsndfile1-dev libopenmpt-dev libvorbis-dev libaubio-dev libsoil-dev libstb-dev libimgui-dev librsvg2-bin fonts-dejavu-core"
# Tests, sanitizer build, benchmarks, X tests, real files written by others, video export, man pages, the menu
# entry and the AppStream file, Debian's build flags and library dependencies.
DEMOPLAY_CHECK_PACKAGES="clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xfonts-base xdotool ffmpeg man-db desktop-file-utils appstream dpkg-dev tecnoballz-data lomiri-sounds scorched3d-data minetest-data openmw-data"
# The Debian packages themselves (scripts/build-deb.sh): the package build, its checks and its installed test.
DEMOPLAY_PACKAGING_PACKAGES="debhelper dpkg-dev lintian autopkgtest appstream desktop-file-utils"

# Installs whatever of the given packages is missing (through sudo when not
# root). Without root and without sudo it names what is missing and the one
# line to run as root, and fails.
demoplay_install_packages() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "$0: these Debian packages are missing:$missing" >&2
            echo "$0: not root and no sudo to install them; as root, run:" >&2
            echo "apt-get update && apt-get install --no-install-recommends$missing" >&2
            return 1
        fi
        sudo="sudo"
    fi
    echo "installing:$missing" >&2
    $sudo apt-get update -qq >&2 || return 1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >&2
}
