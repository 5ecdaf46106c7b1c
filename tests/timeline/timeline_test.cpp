// Timeline: time from the music position, which clips are active and in what
// order, and the GL state around the clips (on a real headless context).
#include "timeline/timeline.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "support/gl_test.h"
#include "timeline/clip_renderer.h"

using namespace timeline;

namespace {

Clip makeClip(int32_t layer, float start, float end) {
    Clip clip{};
    clip.layer = layer;
    clip.start = start;
    clip.end = end;
    clip.clipKind = static_cast<int32_t>(ClipKind::NoOp);
    return clip;
}

DemoProject projectOf(std::vector<Clip> clips) {
    DemoProject project;
    project.clips = std::move(clips);
    project.clipCount = static_cast<int32_t>(project.clips.size());
    indexClips(project);
    return project;
}

using Visits = std::vector<std::pair<int32_t, float>>;

Visits scanned(const DemoProject& project, float t) {
    Visits visited;
    forEachActiveClipByScan(project, t, [&](int32_t j, float progress) { visited.push_back({j, progress}); });
    return visited;
}

// Through the index, checked against the literal scan.
Visits active(const DemoProject& project, float t) {
    EXPECT_TRUE(clipIndexCurrent(project));
    Visits visited;
    forEachActiveClip(project, t, [&](int32_t j, float progress) { visited.push_back({j, progress}); });
    // Bit for bit: infinite bounds give NaN progress.
    auto bits = [](const Visits& v) {
        std::vector<std::pair<int32_t, uint32_t>> out;
        for (const auto& [j, progress] : v) out.push_back({j, std::bit_cast<uint32_t>(progress)});
        return out;
    };
    EXPECT_EQ(bits(visited), bits(scanned(project, t))) << "t " << t;
    return visited;
}

TEST(Timeline, TimeFromTheMusicPosition) {
    struct Case {
        int32_t ms;
        float t;
    } cases[] = {
        {0, 0.0f}, {45000, 0.25f}, {90000, 0.5f}, {180000, 1.0f}, {-45000, -0.25f}, {135000, 0.75f},
    };
    for (const Case& c : cases) EXPECT_EQ(timelineTime(c.ms), c.t) << c.ms;
}

TEST(Timeline, ActivityBoundaries) {
    const DemoProject project = projectOf({makeClip(0, 0.25f, 0.5f), makeClip(0, 0.3f, 0.3f)});
    struct Case {
        const char* what;
        float t;
        bool drawn;
        float progress;
    } cases[] = {
        {"at start: not yet", 0.25f, false, 0},
        {"just after start", std::nextafter(0.25f, 1.0f), true, 0},
        {"middle", 0.375f, true, 0.5f},
        {"at end: progress exactly 1", 0.5f, true, 1.0f},
        {"after end", std::nextafter(0.5f, 1.0f), false, 0},
        {"before", 0.0f, false, 0},
    };
    for (const Case& c : cases) {
        const auto visited = active(project, c.t);
        // Clip 1 (start == end) is never drawn.
        ASSERT_EQ(visited.size(), c.drawn ? 1u : 0u) << c.what;
        if (!c.drawn) continue;
        EXPECT_EQ(visited[0].first, 0) << c.what;
        if (c.progress > 0) {
            EXPECT_EQ(visited[0].second, c.progress) << c.what;
        } else {
            EXPECT_GT(visited[0].second, 0.0f) << c.what;
        }
    }
    EXPECT_TRUE(active(projectOf({makeClip(0, 0.3f, 0.3f)}), 0.3f).empty());
}

TEST(Timeline, LayersInOrderThenFileOrder) {
    const DemoProject project = projectOf({
        makeClip(2, 0.0f, 1.0f), // 0
        makeClip(1, 0.0f, 1.0f), // 1
        makeClip(9, 0.0f, 1.0f), // 2
        makeClip(1, 0.0f, 1.0f), // 3
        makeClip(10, 0.0f, 1.0f), // never: no layer 10
        makeClip(-1, 0.0f, 1.0f), // never
        makeClip(0, 0.0f, 1.0f), // 6
        makeClip(2, 0.6f, 1.0f), // not yet active at 0.5
    });
    std::vector<int32_t> order;
    for (const auto& [j, progress] : active(project, 0.5f)) order.push_back(j);
    EXPECT_EQ(order, (std::vector<int32_t>{6, 1, 3, 0, 2}));
}

TEST(Timeline, EmptyAndNonFiniteClips) {
    EXPECT_TRUE(active(projectOf({}), 0.5f).empty());
    const float nan = std::nanf("");
    const DemoProject odd = projectOf({makeClip(0, nan, 1.0f), makeClip(0, 0.0f, nan), makeClip(0, -INFINITY, 1.0f)});
    const auto visited = active(odd, 0.5f);
    ASSERT_EQ(visited.size(), 1u); // only the clip with an infinite start; NaN bounds never match
    EXPECT_EQ(visited[0].first, 2);
}

// Many clips with shared, equal and odd bounds, more active at once on one
// layer than fit in place, at times on and between the bounds.
TEST(Timeline, TheIndexFindsWhatTheScanFinds) {
    const float bounds[] = {-INFINITY, -1.0f, 0.0f, 0.125f, 0.25f, 0.3f, 0.5f, 0.75f, 1.0f, INFINITY, std::nanf("")};
    constexpr int BoundCount = sizeof bounds / sizeof bounds[0];
    std::vector<Clip> clips;
    uint32_t state = 12345;
    auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int j = 0; j < 3000; ++j) {
        const int32_t layer = static_cast<int32_t>(next(13)) - 1; // -1..11: two layers never drawn
        const float a = bounds[next(BoundCount)], b = bounds[next(BoundCount)];
        clips.push_back(next(4) == 0 ? makeClip(layer, b, a) : makeClip(layer, std::min(a, b), std::max(a, b)));
    }
    for (int j = 0; j < 100; ++j) clips.push_back(makeClip(4, -1.0f, 1.0f)); // 100+ at once on layer 4
    const DemoProject project = projectOf(std::move(clips));
    size_t most = 0;
    for (float t : bounds)
        for (float at : {t, std::nextafter(t, -INFINITY), std::nextafter(t, INFINITY)}) most = std::max(most, active(project, at).size());
    EXPECT_GT(most, ActiveClipsInPlace);
}

// A table changed without indexClips is still read right: by the scan.
TEST(Timeline, AReplacedTableIsScanned) {
    DemoProject project = projectOf({makeClip(0, 0.0f, 1.0f)});
    project.clips = {makeClip(1, 0.0f, 1.0f), makeClip(0, 0.0f, 1.0f)};
    project.clipCount = 2;
    EXPECT_FALSE(clipIndexCurrent(project));
    Visits visited;
    forEachActiveClip(project, 0.5f, [&](int32_t j, float progress) { visited.push_back({j, progress}); });
    EXPECT_EQ(visited, (Visits{{1, 0.5f}, {0, 0.5f}}));
}

class TimelineGL : public testing_support::GLTest {};

TEST_F(TimelineGL, PositionAndGLStateAroundTheClips) {
    const DemoProject saved = demoProject;
    demoProject = projectOf({makeClip(3, 0.0f, 0.5f), makeClip(1, 0.2f, 0.25f), makeClip(1, 0.25f, 0.3f)});

    // Leave the state as a colour-mask, logic-op and fog clip would.
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_XOR);
    glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
    glEnable(GL_FOG);
    clearRecordedClips();
    renderTimelineAt(45000);

    EXPECT_EQ(timelinePosition, 0.125f);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean channel : mask) EXPECT_TRUE(channel);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // T = 0.25: clip 1 ends here (progress 1), clip 2 starts here (not drawn), then layer 3.
    ASSERT_EQ(recordedClipCount, 2);
    EXPECT_EQ(recordedClips[0].clipIndex, 1);
    EXPECT_EQ(recordedClips[0].progress, 1.0f);
    EXPECT_EQ(recordedClips[1].clipIndex, 0);
    EXPECT_EQ(recordedClips[1].progress, 0.5f);

    // An empty timeline draws nothing and still resets the state.
    demoProject = projectOf({});
    glEnable(GL_COLOR_LOGIC_OP);
    clearRecordedClips();
    renderTimelineAt(0);
    EXPECT_EQ(recordedClipCount, 0);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP));
    EXPECT_EQ(timelinePosition, 0.0f);
    demoProject = saved;
}

} // namespace
