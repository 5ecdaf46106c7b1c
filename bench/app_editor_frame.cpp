// The frame time with the timeline editor shown against without it: the
// built sample at 1280 x 720, headless, the editor on the sample's own
// sources (tempo, markers, names) with its waveform ready; 140 positions
// every 0.5 s, each frame drawn and finished (glFinish, no read-back). Five
// rounds of each, alternating; the median of the rounds' medians. A plain main.
#include "bench_support.h"

#include "app/headless.h"
#include "app/source_session.h"
#include "app/timeline_editor.h"

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double roundMedian() {
    std::vector<double> ms;
    for (int k = 0; k < 140; ++k) {
        const auto start = bench::Clock::now();
        app::drawHeadlessFrame(k * 500);
        glFinish();
        ms.push_back(bench::millisecondsSince(start));
    }
    return medianOf(ms);
}

} // namespace

int main() {
    const std::string production = std::string(DEMOPLAY_BINARY_DIR) + "/production";
    if (chdir(production.c_str()) != 0) {
        std::fprintf(stderr, "app_editor_frame_bench: %s: no such production folder\n", production.c_str());
        return 1;
    }
    app::sourcesFolder = std::string(DEMOPLAY_SOURCE_DIR) + "/sample";
    app::openTimelineEditorSources();
    if (!app::beginHeadless(1280, 720)) return 1;
    app::drawHeadlessFrame(0); // the loading sequence
    app::setTimelineEditorShown(true);
    for (int i = 0; i < 20; ++i) app::drawHeadlessFrame(i * 100);
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the waveform's decode
    std::vector<double> without, with;
    for (int round = 0; round < 5; ++round) {
        app::setTimelineEditorShown(false);
        without.push_back(roundMedian());
        app::setTimelineEditorShown(true);
        with.push_back(roundMedian());
    }
    const double a = medianOf(without), b = medianOf(with);
    std::printf("frame time at 1280x720, median of 5: %.3f ms without the editor, %.3f ms with it: %.3fx\n", a, b,
                b / a);
    app::endHeadless();
    return 0;
}
