#!/bin/sh
# The one list of Debian packages this project needs; sourced by ./play, ./check and CI.
# Build and run: compiler, build tools, window/GL/audio/image libraries.
DEMOPLAY_RUNTIME_PACKAGES="g++ cmake ninja-build pkg-config libsdl2-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev libpng-dev zlib1g-dev libsndfile1-dev libopenmpt-dev libvorbis-dev libsoil-dev libstb-dev libimgui-dev fonts-dejavu-core"
# Tests, sanitizer build, benchmarks, X tests, real files written by others, video export, man pages and the menu entry.
DEMOPLAY_CHECK_PACKAGES="clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xfonts-base xdotool ffmpeg man-db desktop-file-utils tecnoballz-data lomiri-sounds scorched3d-data minetest-data openmw-data"

# Installs whatever of the given packages is missing (sudo when not root).
demoplay_install_packages() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    echo "installing:$missing" >&2
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq >&2 || return 1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >&2
}
