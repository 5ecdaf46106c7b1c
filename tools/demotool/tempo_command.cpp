// demotool tempo FILE: the tempo of a music file as the player decodes it,
// heard by the beat tracker: one line "BPM bpm, first beat at ORIGIN s" on
// standard output, the numbers a project source's "tempo" member takes.
#include "audio/tempo_detect.h"
#include "demotool/arguments.h"

#include <cstdio>
#include <memory>

namespace demotool {

namespace {

const char* const tempoUsage =
    "usage: demotool tempo FILE\n"
    "  prints the detected tempo of a music file (any format the player plays) as\n"
    "  'BPM bpm, first beat at SECONDS s'; status 1 when it cannot be decoded or has no steady beat\n";

} // namespace

int tempoCommand(int argc, char** argv) {
    Arguments a;
    if (!parseArguments("tempo", {}, argc, argv, a)) return 2;
    if (a.help) return showUsage(tempoUsage, true);
    if (a.positional.size() != 1) return argumentError("tempo", "expected one music FILE (try --help)");
    const char* const input = a.positional[0];
    auto beats = std::make_unique<audio::HeardBeats>();
    audio::DetectedTempo tempo;
    if (!audio::detectTempo(input, *beats, tempo)) {
        std::fprintf(stderr, "demotool: %s: %s\n", input, tempo.reason);
        return 1;
    }
    std::printf("%.3f bpm, first beat at %.3f s\n", tempo.beatsPerMinute, tempo.originSeconds);
    return 0;
}

} // namespace demotool
