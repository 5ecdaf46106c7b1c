#!/bin/sh
# Watches the sample production every half second, from the opening title to
# the end title, and reports every lit frame with large areas of pure black
# (more than 2 % of its pixels (0, 0, 0) while its mean brightness is above
# 10 %): the same check as the end-to-end test, which looks every second.
# usage: scripts/check-black-areas.sh [BUILD_DIR] [STEP_SECONDS]   (default: build, 0.5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
step=${2:-0.5}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" e2e_black_areas_test sample_production >&2
cd "$build/tests/e2e"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
SDL_AUDIODRIVER=dummy DEMOPLAY_BLACK_AREA_STEP=$step ./e2e_black_areas_test >"$log" 2>&1 || status=$?
# The frames found, without the loading lines.
grep -E '^at [0-9.]+ s:|^black areas:' "$log" || true
exit $status
