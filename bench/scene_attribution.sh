#!/bin/sh
# Splits the CPU time of the 64-object scene frame (bench/scene_frame_bench.cpp)
# between our own code and the GL driver, by sampling with perf: a run of 0
# frames (set-up only) is subtracted from a run of N frames.
# usage: bench/scene_attribution.sh BUILD_DIR [FRAMES]
set -eu
bin="$1/bench/scene_bench"
frames="${2:-20}"
rate=4000
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

samples() { # frames -> "thread dso samples" lines
    perf record -q -F "$rate" -o "$dir/perf.data" "$bin" --frames "$1" >/dev/null 2>&1
    perf report -i "$dir/perf.data" --stdio --no-children -g none --sort comm,dso -F sample,comm,dso 2>/dev/null |
        awk '!/^#/ && NF >= 3 { n = $1; comm = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); print comm "\t" $0 "\t" n }'
}

samples 0 >"$dir/base"
samples "$frames" >"$dir/run"
awk -F '\t' -v frames="$frames" -v rate="$rate" '
    function class(comm, dso) {
        if (comm != "scene_bench") return "driver threads (rasteriser)"
        if (dso == "scene_bench") return "main thread: our code"
        if (dso ~ /^libm\./) return "main thread: maths library (our sines and cosines)"
        if (dso ~ /^libc\./ || dso ~ /^libstdc/) return "main thread: C and C++ runtime"
        if (dso ~ /kernel/) return "main thread: kernel"
        return "main thread: GL driver"
    }
    FNR == NR { base[class($1, $2)] += $3; next }
    { run[class($1, $2)] += $3 }
    END {
        for (c in run) printf "  %8.3f  %s\n", (run[c] - base[c]) * 1000 / rate / frames, c
    }' "$dir/base" "$dir/run" | sort -k2 >"$dir/table"
echo "CPU milliseconds per frame over $frames frames (set-up subtracted):"
cat "$dir/table"
