// The sample production, watched as an audience would: from the opening title
// to the end title, no lit frame shows large areas of pure black (a capture
// face left empty, a pass that does not reach the edge). Every frame is drawn
// in one headless session, in playing order, after its warm-up frame.
//
// DEMOPLAY_BLACK_AREA_STEP sets the step in seconds (default 1);
// scripts/check-black-areas.sh runs this with 0.5.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/video_export.h"
#include "timeline/project_file.h"

namespace {

constexpr int Width = 640;
constexpr int Height = 360;
// A frame this dark is a fade or a title card and may be black.
constexpr double MinMeanBrightness = 0.10;
constexpr double MaxBlackShare = 0.02;
// The opening title before, the end title after.
constexpr double FirstSecond = 5.0;
constexpr double EndTitleSeconds = 3.0; // before the quit clip

const std::string productionDir = std::string(DEMOPLAY_BINARY_DIR) + "/production";

struct FrameMeasure {
    double meanBrightness = 0; // 0..1, over all channels
    double blackShare = 0;     // pixels exactly (0, 0, 0)
};

FrameMeasure measure(const std::vector<uint8_t>& rgb) {
    FrameMeasure m;
    const size_t pixels = rgb.size() / 3;
    uint64_t sum = 0, black = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &rgb[3 * i];
        sum += static_cast<uint64_t>(p[0]) + p[1] + p[2];
        black += (p[0] | p[1] | p[2]) == 0;
    }
    m.meanBrightness = static_cast<double>(sum) / (3.0 * 255.0 * static_cast<double>(pixels));
    m.blackShare = static_cast<double>(black) / static_cast<double>(pixels);
    return m;
}

double stepSeconds() {
    const char* text = std::getenv("DEMOPLAY_BLACK_AREA_STEP");
    const double step = text ? std::atof(text) : 1.0;
    return step >= 0.05 ? step : 1.0;
}

TEST(SampleBlackAreas, NoLitFrameShowsLargeAreasOfPureBlack) {
    ASSERT_EQ(chdir(productionDir.c_str()), 0) << productionDir << ": build the sample_production target first";
    ASSERT_TRUE(app::beginHeadless(Width, Height));
    std::vector<uint8_t> rgb(static_cast<size_t>(Width) * Height * 3);
    // The first frame loads; the project is read then.
    ASSERT_TRUE(app::renderHeadlessFrame(0, rgb.data(), rgb.size()));
    const double endSeconds = app::productionEndMs(timeline::demoProject) / 1000.0;
    const double lastSecond = endSeconds - EndTitleSeconds;
    ASSERT_GT(lastSecond, FirstSecond);

    const double step = stepSeconds();
    int checked = 0, failed = 0;
    for (double t = FirstSecond; t <= lastSecond + 1e-9; t += step) {
        ASSERT_TRUE(app::renderHeadlessFrame(app::warmUpMs(t), rgb.data(), rgb.size()));
        ASSERT_TRUE(app::renderHeadlessFrame(app::captureMs(t), rgb.data(), rgb.size()));
        const FrameMeasure m = measure(rgb);
        if (m.meanBrightness <= MinMeanBrightness) continue;
        ++checked;
        if (m.blackShare > MaxBlackShare) {
            ++failed;
            ADD_FAILURE() << "at " << t << " s: " << m.blackShare * 100.0 << " % of the frame is pure black (mean "
                          << m.meanBrightness * 100.0 << " %); see --headless --at " << t;
        }
    }
    app::endHeadless();
    std::fprintf(stderr, "black areas: %d lit frames checked from %.1f s to %.1f s every %.2f s, %d over %.0f %%\n",
                 checked, FirstSecond, lastSecond, step, failed, MaxBlackShare * 100.0);
    // Most of the production is lit: a dark stretch this long is a fault too.
    EXPECT_GT(checked, static_cast<int>((lastSecond - FirstSecond) / step * 0.7));
}

} // namespace
