// The player's controls and overlay: the pure rules (frame steps, clip starts,
// the loop key, screenshot names, the scrub bar, frame times, active clips),
// then the overlay drawn in a real headless GL context: it leaves no GL state
// behind and no trace in the next frame.
#include "app/command_line_support.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "app/overlay.h"
#include "platform/cpu_cores.h"
#include "app/production_fixture.h"
#include "app/reload_status.h"
#include "audio/music_stream.h"
#include "render/gl_api.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Milliseconds in one unit of timeline time: 1800 ms is 0.01 and 18000 ms is 0.1. The helpers
// below divide by it so that the tests can state clips in milliseconds.
constexpr double MsPerUnit = 180000.0;

// Divides in double and rounds to float once, at the end. The stored start can therefore lie
// slightly to either side of the millisecond asked for, which the landing tests depend on. Fields
// not set here stay zero.
timeline::Clip clipAt(int32_t kind, int32_t layer, double startMs, double endMs) {
    timeline::Clip c{};
    c.clipKind = kind;
    c.layer = layer;
    c.start = static_cast<float>(startMs / MsPerUnit);
    c.end = static_cast<float>(endMs / MsPerUnit);
    return c;
}

// The count is taken before the vector is moved from; afterwards its size could no longer be
// relied on.
timeline::DemoProject projectOf(std::vector<timeline::Clip> clips) {
    timeline::DemoProject p;
    p.clipCount = static_cast<int32_t>(clips.size());
    p.clips = std::move(clips);
    return p;
}

// ---- Pure rules -------------------------------------------------------------

TEST(PlayerControls, FrameStepsLandOnTheSixtyFramesPerSecondGrid) {
    // The grid is k * 1000 / 60 rounded to whole milliseconds: 0, 17, 33, 50 and so on. A step
    // goes to the neighbouring grid point in its direction, so 16 goes forward to 17, not to 33,
    // and 34 goes back to 33.
    struct Case {
        int32_t ms;
        int direction;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 1, 17},       {17, 1, 33},      {16, 1, 17},   // off the grid goes to the next grid point
        {1800, 1, 1817},  {1800, -1, 1783}, {1801, -1, 1800},
        {0, -1, -17},     {-17, -1, -33},   {-10, 1, 0},   // before the music, as the arrows allow
        {33, -1, 17},     {34, -1, 33},
    };
    for (const Case& c : cases) EXPECT_EQ(app::stepFrameMs(c.ms, c.direction), c.expected) << c.ms << " " << c.direction;
    int32_t ms = 0;
    // Each result is fed into the next step. Adding a rounded 17 ms each time would reach 1020
    // after sixty steps; landing on the grid gives exactly 1000.
    for (int i = 0; i < 60; ++i) ms = app::stepFrameMs(ms, 1);
    EXPECT_EQ(ms, 1000) << "sixty steps are one second, with no drift";
    for (int i = 0; i < 60; ++i) ms = app::stepFrameMs(ms, -1);
    EXPECT_EQ(ms, 0);
}

TEST(PlayerControls, PageKeysFindClipStartsOnDrawnLayersOnly) {
    // Layers 12 and -1 are not drawn, so their starts at 2500 and 2600 must not turn up as
    // landings. Two clips on drawn layers start at 3600, and they share the one landing 3601.
    const timeline::DemoProject project =
        projectOf({clipAt(0, 0, 1800, 5000), clipAt(0, 3, 3600, 9000), clipAt(0, 12, 2500, 9000),
                   clipAt(0, -1, 2600, 9000), clipAt(1, 9, 3600, 4000), clipAt(0, 0, 7200, 8000)});
    struct Case {
        int32_t ms;
        bool hasNext;
        int32_t next;
        int32_t previous;
    };
    // A clip shows for start < T, so a start on a whole millisecond is first
    // drawn one millisecond later: that is where the keys land.
    const Case cases[] = {
        {0, true, 1801, 0},        // nothing before: the start of the music
        {1800, true, 1801, 0},     // on the start itself the clip is not drawn yet
        {1801, true, 3601, 0},     // on a landing: the next one, and back past it
        {2050, true, 3601, 0},     // within the grace after a landing: back to the one before
        {2052, true, 3601, 1801},  // past the grace: back to the landing just played
        {3601, true, 7201, 1801},
        {7201, false, 0, 3601},
        {90000, false, 0, 7201},
    };
    for (const Case& c : cases) {
        // The output is compared just where a next start exists. The grace for going back lies
        // around 250 ms: 2050 is 249 ms past the landing 1801 and skips it, while 2052 is 251 ms
        // past and returns to it.
        int32_t next = -1;
        EXPECT_EQ(app::nextClipStartMs(project, c.ms, next), c.hasNext) << c.ms;
        if (c.hasNext) {
            EXPECT_EQ(next, c.next) << c.ms;
        }
        EXPECT_EQ(app::previousClipStartMs(project, c.ms), c.previous) << c.ms;
    }
}

// Wherever a float start falls between milliseconds, the landing is the first
// position whose frame draws the clip; a clip no position draws is no landing.
TEST(PlayerControls, PageDownLandsOnTheFirstFrameThatDrawsTheClip) {
    // The starts cover whole and fractional milliseconds, one before the music and one twenty
    // units in, where a float has less precision left for a millisecond.
    const double starts[] = {1800.0, 1800.4, 1800.6, 43200.0, 61234.5, -250.0, 3.6e6};
    for (double startMs : starts) {
        const timeline::DemoProject project = projectOf({clipAt(0, 0, startMs, startMs + 5000)});
        int32_t landing = 0;
        // Searches from a second before the start, so the project's one clip lies ahead and has to
        // be found.
        ASSERT_TRUE(app::nextClipStartMs(project, static_cast<int32_t>(startMs) - 1000, landing)) << startMs;
        float progress = 0.0f;
        const timeline::Clip& clip = project.clips[0];
        // Checked against clipIsActive, the timeline's own rule, and not against a computed
        // number: active at the landing and inactive one millisecond earlier. progress is needed
        // for the call, but its value does not matter here.
        EXPECT_TRUE(timeline::clipIsActive(clip, timeline::timelineTime(landing), progress)) << startMs;
        EXPECT_FALSE(timeline::clipIsActive(clip, timeline::timelineTime(landing - 1), progress)) << startMs;
    }
    // A clip that ends where it starts has no position inside it, so the search passes over it and
    // reports that there is no next start.
    timeline::Clip empty = clipAt(0, 0, 5000, 5000);
    int32_t landing = -1;
    EXPECT_FALSE(app::nextClipStartMs(projectOf({empty}), 0, landing)) << "start = end is never drawn";
}

TEST(PlayerControls, TheLoopKeySetsTheStartThenTheEndThenClears) {
    // The presses go round Off, StartSet, Active and back to Off. One object is used throughout,
    // so each press depends on those before it.
    app::LoopRange loop;
    app::pressLoopKey(loop, 4000);
    EXPECT_EQ(loop.state, app::LoopState::StartSet);
    EXPECT_FALSE(app::loopWraps(loop, 999999)) << "no end yet";
    app::pressLoopKey(loop, 4000);
    EXPECT_EQ(loop.state, app::LoopState::StartSet) << "an empty range is no loop";
    app::pressLoopKey(loop, 6500);
    EXPECT_EQ(loop.state, app::LoopState::Active);
    EXPECT_EQ(loop.fromMs, 4000);
    EXPECT_EQ(loop.toMs, 6500);
    // The end is not part of the loop: 6499 still plays and 6500 already wraps.
    EXPECT_FALSE(app::loopWraps(loop, 6499));
    EXPECT_TRUE(app::loopWraps(loop, 6500));
    EXPECT_TRUE(app::loopWraps(loop, 90000)) << "past the end (seeked there) wraps too";
    EXPECT_FALSE(app::loopWraps(loop, 100)) << "before the start it plays on into the range";
    // The third press clears the loop wherever the clock is; 7000 does not become a new start.
    app::pressLoopKey(loop, 7000);
    EXPECT_EQ(loop.state, app::LoopState::Off);

    // Pressed again after Off, the key starts a new range. The range is put in order when the
    // second press completes it, so fromMs stays below toMs.
    app::pressLoopKey(loop, 9000);
    app::pressLoopKey(loop, 2000);
    EXPECT_EQ(loop.fromMs, 2000) << "an end before the start swaps them";
    EXPECT_EQ(loop.toMs, 9000);
}

TEST(PlayerControls, ScreenshotNamesTellThePositionAndCountUpOnCollision) {
    // A real folder is needed, because screenshotPath looks at which files already exist there
    // before it settles on a name.
    const std::string folder = app_test::makeTinyProduction();
    char path[512];
    ASSERT_TRUE(app::screenshotPath(folder.c_str(), "garden", 12345, path, sizeof path));
    EXPECT_EQ(std::string(path), folder + "/garden-12.345s.png");
    ASSERT_TRUE(app::screenshotPath(folder.c_str(), "garden", 500, path, sizeof path));
    EXPECT_EQ(std::string(path), folder + "/garden-0.500s.png");
    ASSERT_TRUE(app::screenshotPath(folder.c_str(), "garden", -1500, path, sizeof path));
    // The first dash separates the name from the position and the second is the minus sign of a
    // position before the music.
    EXPECT_EQ(std::string(path), folder + "/garden--1.500s.png");

    // The plain name and the one with -2 are both taken, so the search has to go on to -3.
    // Existence is what counts; one byte of content is enough.
    for (const char* taken : {"/garden-1.000s.png", "/garden-1.000s-2.png"}) app_test::writeFile(folder + taken, "x", 1);
    ASSERT_TRUE(app::screenshotPath(folder.c_str(), "garden", 1000, path, sizeof path));
    EXPECT_EQ(std::string(path), folder + "/garden-1.000s-3.png");
    // A path longer than the buffer is reported as a failure. A shortened path could name some
    // other file.
    EXPECT_FALSE(app::screenshotPath(folder.c_str(), "garden", 1000, path, 20)) << "a name that does not fit";
}

TEST(PlayerControls, OverlayLoopAndVsyncOptions) {
    // Values are given here as separate arguments; a later line uses the --vsync=on form, so both
    // spellings are covered.
    auto p = app_test::parse({"--windowed", "--overlay", "--loop", "12:18.5", "--vsync", "off"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.overlay);
    EXPECT_TRUE(p.options.loopGiven);
    EXPECT_DOUBLE_EQ(p.options.loopFromSeconds, 12.0);
    EXPECT_DOUBLE_EQ(p.options.loopToSeconds, 18.5);
    EXPECT_FALSE(p.options.vsync);
    EXPECT_TRUE(app_test::parse({}).options.vsync) << "on by default";
    EXPECT_TRUE(app_test::parse({"--vsync=on"}).options.vsync);
    // One millisecond, the player's smallest step of time, is still accepted as a loop.
    EXPECT_TRUE(app_test::parse({"--loop", "0:0.001"}).ok);
    EXPECT_TRUE(app_test::parse({"--headless", "--out", "f.png", "--overlay"}).ok) << "documentation pictures";

    // Arguments that must be refused, with the complete message expected for them.
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // The --loop cases fall into two groups. Text that does not read as two numbers gets the
    // FROM:TO message, while numbers that read well but are equal, reversed, negative or too large
    // get the one about the range. The rest are options that do not go together and bad or absent
    // values.
    const Case cases[] = {
        {{"--loop", "5:5"}, "--loop '5:5': expected 0 <= FROM < TO <= 2000000 seconds"},
        {{"--loop", "6:5"}, "--loop '6:5': expected 0 <= FROM < TO <= 2000000 seconds"},
        {{"--loop", "-1:5"}, "--loop '-1:5': expected 0 <= FROM < TO <= 2000000 seconds"},
        {{"--loop", "0:1e12"}, "--loop '0:1e12': expected 0 <= FROM < TO <= 2000000 seconds"},
        {{"--loop", "5"}, "--loop '5': expected FROM:TO in seconds, e.g. 12:18.5"},
        {{"--loop", "a:b"}, "--loop 'a:b': expected FROM:TO in seconds, e.g. 12:18.5"},
        {{"--loop", ":5"}, "--loop ':5': expected FROM:TO in seconds, e.g. 12:18.5"},
        {{"--loop", "1:2:3"}, "--loop '1:2:3': expected FROM:TO in seconds, e.g. 12:18.5"},
        {{"--loop", "1:2", "--headless", "--out", "f.png"}, "--loop does not go with --headless"},
        {{"--loop", "1:2", "--export", "a.mp4"}, "--loop does not go with --export"},
        {{"--overlay", "--export", "a.mp4"}, "--overlay does not go with --export"},
        {{"--overlay", "--frames", "out"}, "--overlay does not go with --frames"},
        {{"--vsync", "maybe"}, "--vsync 'maybe': expected on or off"},
        {{"--vsync"}, "--vsync needs on/off"},
        {{"--vsync", "off", "--headless", "--out", "f.png"}, "--vsync does not go with --headless"},
    };
    for (const Case& c : cases) {
        const auto parsed = app_test::parse(c.args);
        EXPECT_FALSE(parsed.ok) << c.error;
        // The whole text is compared, so changing the wording of a message means changing this
        // table as well.
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(Overlay, TheScrubBarMapsThePointerOntoTheProductionsLength) {
    // A margin of 16 is kept at the left, right and bottom: 960 - 2 * 16 = 928 for the width.
    const app::ScrubBar bar = app::scrubBarRect(960, 540);
    EXPECT_FLOAT_EQ(bar.x, 16.0f);
    EXPECT_FLOAT_EQ(bar.width, 928.0f);
    EXPECT_FLOAT_EQ(bar.y + bar.height, 540.0f - 16.0f);
    struct Case {
        float x;
        int32_t ms;
    };
    // The pointer's share of the bar's width is its share of the length: (480 - 16) / 928 * 80000
    // = 40000, and 0.116 / 928 * 80000 = 10. Positions off either end are held at 0 and at the
    // full length.
    const Case cases[] = {{16.0f, 0}, {0.0f, 0}, {944.0f, 80000}, {2000.0f, 80000}, {480.0f, 40000}, {16.116f, 10}};
    for (const Case& c : cases) EXPECT_EQ(app::scrubBarMs(bar, c.x, 80000), c.ms) << c.x;
    // Goes from a time to a bar position and back. The position is a float, so the result may be a
    // millisecond off.
    for (int32_t ms : {0, 1234, 40000, 79999})
        EXPECT_NEAR(app::scrubBarMs(bar, app::scrubBarX(bar, ms, 80000), 80000), ms, 1);

    // The clip on layer 11 would run to 200000 but is left out of the length, so the other clip's
    // end at 81000 decides. With music of 90000 ms the music decides instead.
    const timeline::DemoProject project = projectOf({clipAt(0, 0, 0, 81000), clipAt(0, 11, 0, 200000)});
    EXPECT_EQ(app::productionLengthMs(project, 78000), 81000) << "the last clip outlasts the music";
    EXPECT_EQ(app::productionLengthMs(project, 90000), 90000);
    // A length of at least 1 keeps a position divided by the length defined, even without clips or
    // music.
    EXPECT_EQ(app::productionLengthMs(projectOf({}), -1), 1) << "nothing at all still spans 1 ms";
}

TEST(Overlay, FrameTimesKeepTheLastFramesOldestFirst) {
    app::FrameTimes times;
    // orderedFrameTimes is given no buffer size and may write up to FrameTimeCapacity values, so
    // the buffer has room for all of them.
    std::vector<float> out(app::FrameTimeCapacity);
    EXPECT_EQ(app::framesPerSecond(times), 0.0f);
    EXPECT_EQ(app::orderedFrameTimes(times, out.data()), 0);
    app::recordFrameTime(times, 10.0f);
    app::recordFrameTime(times, 30.0f);
    // The rate comes from the mean time: (10 + 30) / 2 = 20 ms, which is 50 frames a second.
    // Averaging the two rates, 100 and 33.3, would give a different answer.
    EXPECT_FLOAT_EQ(app::framesPerSecond(times), 50.0f);
    ASSERT_EQ(app::orderedFrameTimes(times, out.data()), 2);
    EXPECT_EQ(out[0], 10.0f);
    // Five more values than fit are recorded, which pushes out the 10 and 30 from above as well as
    // 0 to 4. What stays runs from 5 to FrameTimeCapacity + 4, and reading it in order has to
    // cross the point where the storage wraps.
    for (int i = 0; i < app::FrameTimeCapacity + 5; ++i) app::recordFrameTime(times, static_cast<float>(i));
    ASSERT_EQ(app::orderedFrameTimes(times, out.data()), app::FrameTimeCapacity);
    EXPECT_EQ(out[0], 5.0f) << "the oldest kept";
    EXPECT_EQ(out[app::FrameTimeCapacity - 1], static_cast<float>(app::FrameTimeCapacity + 4));
}

TEST(Overlay, ActiveClipsComeInTheTimelinesOrderAndTheRestAreCounted) {
    // Listed out of layer order on purpose: layer 2 comes first, then layer 0, then layer 12,
    // which is not drawn. The clips added on layer 9 then push the number of active clips above
    // what the list can hold.
    std::vector<timeline::Clip> clips{clipAt(3, 2, 0, 2000), clipAt(0, 0, 0, 4000), clipAt(5, 12, 0, 4000)};
    for (int i = 0; i < app::MaxOverlayClips + 3; ++i) clips.push_back(clipAt(1, 9, 0, 4000));
    const timeline::DemoProject project = projectOf(clips);
    app::ActiveClipList list;
    app::collectActiveClips(project, 1000, list);
    // Two clips on layers 2 and 0 and MaxOverlayClips + 3 on layer 9 make MaxOverlayClips + 5.
    // total counts them all, while count stops at the entries stored. index refers to the place in
    // the project, not in this list.
    EXPECT_EQ(list.total, app::MaxOverlayClips + 5) << "the clip on layer 12 is never drawn";
    EXPECT_EQ(list.count, app::MaxOverlayClips);
    EXPECT_EQ(list.clips[0].index, 1) << "layer 0 first";
    EXPECT_EQ(list.clips[1].index, 0);
    EXPECT_EQ(list.clips[1].kind, 3);
    // 1000 ms is half of that clip's 0 to 2000; the tolerance allows for float rounding.
    EXPECT_NEAR(list.clips[1].progress, 0.5f, 1e-4f);
    app::collectActiveClips(project, 3000, list);
    // The clip that ended at 2000 is gone at 3000, so the total is one less. The same list object
    // is used again, so collecting has to start it afresh.
    EXPECT_EQ(list.total, app::MaxOverlayClips + 4);

    char text[64];
    app::formatMusicPosition(text, sizeof text, 18000);
    EXPECT_STREQ(text, "18.000 s  T 0.100000");
}

TEST(Overlay, TheCoreLineSaysWhatLimitedTheThreads) {
    // Judging by the table, the four numbers are the cores used, those in the machine, those the
    // affinity mask allows and those the quota allows, with 0 for a limit that does not apply.
    // Where both limits are below the machine's count, the line names the smaller: a mask of 2
    // beats a quota of 4.
    const struct { platform::CoreCount count; const char* line; } cases[] = {
        {{16, 16, 16, 0}, "16 cores"},
        {{2, 16, 2, 0}, "2 of 16 cores (affinity mask)"},
        {{3, 16, 16, 3}, "3 of 16 cores (CPU quota)"},
        {{2, 16, 2, 4}, "2 of 16 cores (affinity mask)"},
        {{4, 16, 0, 4}, "4 of 16 cores (CPU quota)"},
    };
    char text[64];
    for (const auto& c : cases) {
        app::formatCoreCount(text, sizeof text, c.count);
        EXPECT_STREQ(text, c.line);
    }
}

// ---- The overlay in a real GL context ----------------------------------------

// Every GL value the overlay's drawing could change, read back.
std::vector<double> glSnapshot() {
    // A double holds the flags, integers and floats read here exactly, so two snapshots can be
    // compared with ==. The order of the queries is fixed, which makes equal positions mean the
    // same state.
    std::vector<double> values;
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_TEXTURE_2D, GL_LIGHTING, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FOG,
                       GL_TEXTURE_GEN_S, GL_COLOR_MATERIAL, GL_NORMALIZE, GL_COLOR_LOGIC_OP, GL_ALPHA_TEST,
                       GL_STENCIL_TEST, GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY})
        values.push_back(glIsEnabled(cap));
    for (GLenum name : {GL_BLEND_SRC, GL_BLEND_DST, GL_MATRIX_MODE, GL_TEXTURE_BINDING_2D, GL_ACTIVE_TEXTURE,
                        GL_SHADE_MODEL, GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_DEPTH_WRITEMASK,
                        GL_CURRENT_PROGRAM, GL_POLYGON_MODE, GL_LOGIC_OP_MODE, GL_DEPTH_FUNC}) {
        // Room for four values although two are kept: GL_POLYGON_MODE can return two, and names
        // with one value leave the second at its initial 0. The zeros also give a steady result
        // where a query writes nothing.
        GLint v[4] = {};
        glGetIntegerv(name, v);
        values.insert(values.end(), v, v + 2);
    }
    for (GLenum name : {GL_VIEWPORT, GL_SCISSOR_BOX, GL_COLOR_WRITEMASK}) {
        GLint v[4] = {};
        glGetIntegerv(name, v);
        values.insert(values.end(), v, v + 4);
    }
    for (GLenum name : {GL_CURRENT_COLOR, GL_COLOR_CLEAR_VALUE}) {
        GLfloat v[4] = {};
        glGetFloatv(name, v);
        values.insert(values.end(), v, v + 4);
    }
    // Reads the top matrix of each of the three stacks, which does not depend on the current
    // matrix mode.
    for (GLenum name : {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX}) {
        GLfloat m[16] = {};
        glGetFloatv(name, m);
        values.insert(values.end(), m, m + 16);
    }
    GLint texEnv = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &texEnv);
    values.push_back(texEnv);
    // Read last, so an error raised while the overlay draws makes the later snapshot differ.
    // Reading it also clears the flag, which keeps an error from before the first snapshot out of
    // the second.
    values.push_back(glGetError());
    return values;
}

// One headless context serves all tests of the suite, so GL state and the overlay switch carry
// over from test to test unless they are put back.
class OverlayGL : public ::testing::Test {
protected:
    static constexpr int Width = 160;
    static constexpr int Height = 90;
    static void SetUpTestSuite() {
        const std::string root = app_test::makeTinyProduction();
        // The working directory is changed before beginHeadless, so the player starts inside the
        // generated production.
        ASSERT_EQ(chdir(root.c_str()), 0);
        ASSERT_TRUE(app::beginHeadless(Width, Height));
    }
    static void TearDownTestSuite() { app::endHeadless(); }
    // The switch is a global, so it goes off after each test, also when an assertion ended the
    // test early.
    void TearDown() override { app::setOverlayShown(false); }

    std::vector<uint8_t> frameAt(int32_t ms) {
        // Three bytes a pixel without padding: 160 * 90 * 3 = 43200. A failed draw is reported,
        // but the buffer is still returned.
        std::vector<uint8_t> rgb(Width * Height * 3);
        EXPECT_TRUE(app::renderHeadlessFrame(ms, rgb.data(), rgb.size()));
        return rgb;
    }
};

TEST_F(OverlayGL, DrawingItLeavesEveryGLStateAsItFoundIt) {
    // Draws a real frame first, so the overlay is tested on the state a frame leaves and not on
    // that of a new context.
    frameAt(1000);
    // State a production could leave at the end of its frame.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_XOR);
    // A mixed mask. An overlay that simply turned all channels on when it finished, instead of
    // restoring what it found, would be caught by it.
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glViewport(3, 4, 50, 40);
    glMatrixMode(GL_TEXTURE);
    // Each of the three matrix stacks gets a matrix other than identity, and the mode ends on
    // GL_MODELVIEW; the snapshot reads both the matrices and the mode.
    glScalef(2.0f, 3.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glTranslatef(1.0f, 2.0f, 3.0f);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(30.0f, 0.0f, 1.0f, 0.0f);
    // Taken after the last change made by the test and before the overlay is switched on, so any
    // difference found later comes from the overlay.
    const std::vector<double> before = glSnapshot();
    app::setOverlayShown(true);
    app::OverlayFrame frame;
    frame.musicMs = 1000;
    frame.loopActive = true;
    frame.loopToMs = 3000;
    int32_t seekMs = -1;
    // Drawn three times because the first call may also create what later calls reuse; neither
    // kind of call may leave a change behind.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(app::drawOverlay(frame, seekMs)) << "no pointer on the bar";
    EXPECT_EQ(glSnapshot(), before);
    // Back to what the frames of the other tests start from.
    glDeleteTextures(1, &texture);
    // These were switched on above to disturb the overlay. Left on, they would change the pictures
    // that the next tests compare byte for byte.
    for (GLenum cap : {GL_BLEND, GL_CULL_FACE, GL_TEXTURE_GEN_S, GL_COLOR_LOGIC_OP}) glDisable(cap);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The order matters at its end: the loop finishes with GL_MODELVIEW as the current matrix
    // mode, as it was before.
    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(mode);
        glLoadIdentity();
    }
}

TEST_F(OverlayGL, ItShowsOverTheFrameAndLeavesNoTraceInTheNextOne) {
    const std::vector<uint8_t> plain = frameAt(2000);
    // Shows first that drawing is repeatable. Without that, a difference with the overlay on would
    // prove nothing, nor would the equality at the end.
    EXPECT_EQ(frameAt(2000), plain) << "the same position draws the same frame";
    app::setOverlayShown(true);
    const std::vector<uint8_t> withOverlay = frameAt(2000);
    EXPECT_NE(withOverlay, plain);
    app::setOverlayShown(false);
    EXPECT_EQ(frameAt(2000), plain);
}

TEST_F(OverlayGL, TheReloadStatusShowsWithEveryProblemEvenUnterminated) {
    app::setOverlayShown(true);
    const std::vector<uint8_t> before = frameAt(3000);
    // A reference to the global that the overlay reads, so the changes below take effect in the
    // next frame without a call.
    app::ReloadStatus& status = app::reloadStatus;
    status.watching = true;
    status.reloads = 2;
    std::snprintf(status.lastLine.data(), status.lastLine.size(), "reload: data/demo.exp refused");
    // A reader that trusted this count would run past the end of the problem table, so the overlay
    // has to limit it to the table's size.
    status.problems.count = platform::MaxProblems + 5; // more than the table holds
    status.problems.more = 3;
    for (auto& problem : status.problems.problems) { // and no terminators
        // The arrays are filled to the last byte, so the text has no end mark and its reader must
        // stop at the array's size.
        problem.file.fill('x');
        problem.place.fill('x');
        problem.message.fill('x');
    }
    const std::vector<uint8_t> shown = frameAt(3000);
    // Reset before the check, so later tests find an empty status whatever the outcome. The
    // overlay itself is switched off in TearDown.
    status = app::ReloadStatus{};
    EXPECT_NE(shown, before);
}

} // namespace

namespace {

// The name screenshots (and an authoring session's title) carry.
TEST(PlayerControls, ProductionNameIsTheFolderAnAuthorKnows) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/demoplay-name-XXXXXX";
    const std::string root = mkdtemp(pattern);
    // /garden comes before /garden/.live, since mkdir does not create parent folders.
    for (const char* folder : {"/garden", "/garden/.live", "/other", "/with space"})
        ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0) << folder;
    struct Case {
        std::string root;
        const char* sources; // null: none
        const char* name;
    };
    // Kept in a named string because the table stores a pointer to its characters, which must stay
    // valid until the loop below is done.
    const std::string other = root + "/other";
    const Case cases[] = {
        {root + "/garden", nullptr, "garden"},
        {root + "/garden/", nullptr, "garden"},
        {root + "/garden/.live", nullptr, "garden"}, // live's build of garden
        {root + "/garden/.live", other.c_str(), "other"},
        {root + "/with space", nullptr, "with space"},
        {"/", nullptr, "demoplay"},
        {root + "/missing", nullptr, "demoplay"},
    };
    for (const Case& c : cases) {
        char name[256];
        // The name is the root's last folder, with a trailing slash ignored. For a .live folder it
        // is the parent's name, unless a sources folder is given, whose name then wins. A root
        // without a usable name, such as / or a folder that does not exist, gives demoplay.
        app::productionName(c.root.c_str(), c.sources, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.root;
    }
    // Four bytes hold three characters and the terminator, so garden becomes gar. Unlike
    // screenshotPath, which refuses a path that does not fit, a name is shortened.
    char small[4];
    app::productionName((root + "/garden").c_str(), nullptr, small, sizeof small);
    EXPECT_STREQ(small, "gar") << "cut to fit";
    std::filesystem::remove_all(root);
}

} // namespace
