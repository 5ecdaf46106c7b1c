#!/bin/sh
# Configures an already built tree again, the way ./play and ./check do before
# every build, and needs ninja to find nothing to do afterwards: a configure
# step that rewrites a source or a stamp would rebuild (and regenerate the
# sample) on every run.
set -e
source_dir=$1
build_dir=$2
cmake -S "$source_dir" -B "$build_dir" -G Ninja >/dev/null
plan=$(ninja -C "$build_dir" -n 2>&1)
case "$plan" in
    *"ninja: no work to do."*) exit 0 ;;
esac
echo "configure left work for ninja in $build_dir:" >&2
ninja -C "$build_dir" -n -d explain 2>&1 | head -20 >&2
exit 1
