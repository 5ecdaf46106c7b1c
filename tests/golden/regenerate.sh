#!/bin/sh
# Rewrites the golden frames of the sample production (tests/golden/sample_*.png)
# from the current code: builds the sample and the end-to-end test in BUILD_DIR
# (default build-golden), then runs the test in its regenerating mode.
# Review the new pictures before committing them.
set -e
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build-golden}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD_DIR" e2e_sample_frames_test sample_production demoplay demotool
cd "$BUILD_DIR/tests/e2e"
SDL_AUDIODRIVER=dummy DEMOPLAY_REGENERATE_GOLDENS=1 ./e2e_sample_frames_test \
  --gtest_filter='SampleProduction.*'
echo "goldens written to tests/golden/"
