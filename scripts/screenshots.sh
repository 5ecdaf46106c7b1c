#!/bin/sh
# Renders the README's pictures of the sample production (docs/images/sample-*.png)
# headless with the player's own --headless capture: no display, no hand work.
# Each is drawn at twice the size and filtered down (--supersample 2).
# usage: scripts/screenshots.sh [BUILD_DIR]   (default: build-screenshot)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-screenshot}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" demoplay sample_production >&2
mkdir -p "$root/docs/images"

# name, music position in seconds (the score's bars are 1.8 s)
while read -r name seconds; do
    SDL_AUDIODRIVER=dummy "$build/src/app/demoplay" --data "$build/production" --headless \
        --mode 960x540 --supersample 2 --at "$seconds" --out "$root/docs/images/sample-$name.png" >/dev/null 2>&1
    echo "wrote docs/images/sample-$name.png" >&2
done <<'LIST'
garden 12.5
crystal 17.0
machine 25.0
occluded 39.6
deep 46.0
warp 54.0
LIST

# The overlay (F1) over the machine, as --overlay draws it into a capture.
SDL_AUDIODRIVER=dummy "$build/src/app/demoplay" --data "$build/production" --headless --overlay \
    --mode 960x540 --at 25.0 --out "$root/docs/images/overlay.png" >/dev/null 2>&1
echo "wrote docs/images/overlay.png" >&2
