// Clip renderer on a real headless context: the letterbox, output targets and
// what each target holds afterwards, every kind's drawing and the state it
// leaves, the guards and their once-per-clip reports, and Quit.
#include "timeline/clip_renderer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "render/gl_helpers.h"
#include "render/render_targets.h"
#include "support/gl_test.h"
#include "scene/scene_test_support.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

using namespace timeline;
using scene_test::integer;

namespace {

using Pixel = std::array<uint8_t, 4>;

// Builds a clip active over 0..1 on layer 0 from (index, value) pairs. Parameters not listed keep
// what Clip{} gives them, and the tests count on that being 0: a SceneView with just {10, -2}
// shows scene 0. Indices are not range-checked.
Clip makeClip(ClipKind kind, std::initializer_list<std::pair<int, float>> params = {}) {
    Clip clip{};
    clip.clipKind = static_cast<int32_t>(kind);
    clip.layer = 0;
    clip.start = 0.0f;
    clip.end = 1.0f;
    clip.paramCount = MaxClipParams;
    for (const auto& [i, v] : params) clip.params[static_cast<size_t>(i)] = v;
    return clip;
}

// Replaces the clips of the global project. clipCount and the index are derived from the list, so
// both are rebuilt here; changing demoProject.clips alone would leave them describing the old
// list.
void useClips(std::vector<Clip> clips) {
    demoProject.clips = std::move(clips);
    demoProject.clipCount = static_cast<int32_t>(demoProject.clips.size());
    indexClips(demoProject);
}

// Colour channels within 2 of the expected 8-bit values.
::testing::AssertionResult near(const Pixel& p, int r, int g, int b) {
    // The tolerance absorbs rounding, since 0.5 x 255 = 127.5 may be stored as 127 or 128. Alpha
    // takes no part in the verdict.
    if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2])
                                         << "), expected (" << r << ", " << g << ", " << b << ")";
}

// The red quad of scene 0 as the scene renderer draws it (its shade is the renderer's business).
::testing::AssertionResult sceneRed(const Pixel& p) {
    // Black fails on the red bound and white on the green one, so neither a cleared nor a
    // washed-out pixel passes as the scene.
    if (p[0] > 60 && p[1] < 10 && p[2] < 10) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2])
                                         << ") is not the scene's red";
}

// Paints through a scissored clear, because glClear ignores the viewport and the matrices. The
// colour mask still applies, and the clear colour stays changed afterwards, so a later bare
// glClear uses the last fill colour.
void fillRect(int x, int y, int w, int h, float r, float g, float b) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

using testing_support::TextureImage;
using testing_support::readTexture;

// A solid w x h RGB texture.
GLuint solidTexture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows of three-byte pixels need alignment 1: a 2-pixel row is 6 bytes, and the default of 4
    // would make GL step 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and drawn as if texturing were off.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

// Calls renderClip directly instead of going through renderTimelineAt, which resets the GL state
// after its clips; this way the tests can look at what a clip leaves behind. Progress 1 puts the
// from-to pairs at their end values.
void drawAll(float progress = 1.0f) {
    for (int32_t j = 0; j < demoProject.clipCount; ++j) renderClip(progress, j);
}

// A window of the display size with fresh render targets, a red screen-filling
// quad as scene 0, and a black frame.
template <int W, int H>
class ClipWindow : public ::testing::Test {
protected:
    static constexpr int Width = W;
    static constexpr int Height = H;
    // The order matters: the context must exist before entry points are loaded, and the screen
    // size must be set before the render targets are created. Scenes, reports and recorded clips
    // are globals, so each test starts by resetting them.
    void SetUp() override {
        ASSERT_TRUE(testing_support::ensureGL(W, H));
        scene_test::loadEntryPoints();
        render::screenWidth = W;
        render::screenHeight = H;
        // Names left by an earlier test may belong to a context that ensureGL has since destroyed,
        // as the two window sizes share one process.
        for (GLuint& t : render::renderTargets) t = 0;
        render::createRenderTargets();
        // The widths at creation let later tests tell an untouched target from one that a copy has
        // resized.
        for (int t = 0; t < render::RenderTargetCount; ++t)
            createdWidth[t] = readTexture(render::renderTargets[static_cast<size_t>(t)]).width;
        scene::resetAllScenes();
        scene::sceneCount = 4;
        scene::scenes[0].objectCount = 1;
        scene_test::makeQuad(scene::scenes[0].objects[0], 1.0f, 0.0f, 0.0f);
        render::aoMode = 0;
        assets::textureCount = 0;
        resetClipReports();
        clearRecordedClips();
        glViewport(0, 0, W, H);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        render::setPerspective(40.0f);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_FOG);
        glDisable(GL_COLOR_LOGIC_OP);
        // glClear obeys both the colour mask and the scissor test, so these are opened up before
        // the frame is blackened.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // A depth of 1 shows that each modelview push was popped again, and the error check catches GL
    // calls that failed silently during the test. Emptying the project keeps this test's clips
    // from reaching the next one.
    void TearDown() override {
        EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        useClips({});
    }
    std::array<int, render::RenderTargetCount> createdWidth{}; // as the targets were made (mipmap-ready sizes)
    static Pixel pixel(int x, int y) { return testing_support::readPixel(x, y); }
};

// 400 x 300: letterbox (0, 37, 400, 225), the 256 corner fits inside.
using ClipRendererGL = ClipWindow<400, 300>;
// 320 x 150, wider than 16:9: letterbox (0, -15, 320, 180), taller than the window.
using WideWindowGL = ClipWindow<320, 150>;

TEST(ClipNumbers, Letterbox) {
    // The box takes the full width, and its height is width x 9 / 16 rounded down: 801 gives
    // 450.56, so 450. It is centred by (h - height) / 2, which goes negative when the window is
    // wider than 16:9: (150 - 180) / 2 = -15.
    struct Case {
        int32_t w, h;
        Viewport box;
    } cases[] = {
        {800, 600, {0, 75, 800, 450}},  {1280, 720, {0, 0, 1280, 720}}, {1280, 600, {0, -60, 1280, 720}},
        {400, 300, {0, 37, 400, 225}},  {801, 600, {0, 75, 801, 450}},  {1280, 1024, {0, 152, 1280, 720}},
        {320, 150, {0, -15, 320, 180}}, {1281, 719, {0, 0, 1281, 720}}, // -1 / 2 rounds toward zero
    };
    for (const Case& c : cases) EXPECT_EQ(letterboxFor(c.w, c.h), c.box) << c.w << " x " << c.h;
}

TEST(ClipNumbers, OutputTargetRule) {
    const float nan = std::nanf("");
    // Only the exact value -1 asks for the letterbox without a copy; other negatives and NaN keep
    // the viewport as found if `keep` allows it. Positive values are truncated to a target number,
    // so 7.9 is target 7 and 8 names none but still gets the letterbox.
    struct Case {
        float value;
        bool keep;
        OutputViewport viewport;
        int32_t target;
        bool corner, namesNone;
    } cases[] = {
        {-1.0f, true, OutputViewport::Letterbox, -1, false, false},
        {0.0f, true, OutputViewport::Corner, 0, true, false},
        {3.0f, true, OutputViewport::Letterbox, 3, false, false},
        {7.9f, true, OutputViewport::Letterbox, 7, false, false},
        {0.5f, true, OutputViewport::Letterbox, 0, false, false}, // positive: the letterbox into target 0
        {-2.0f, true, OutputViewport::AsFound, -1, false, false},
        {-2.0f, false, OutputViewport::Letterbox, -1, false, false},
        {-0.5f, true, OutputViewport::AsFound, -1, false, false},
        {8.0f, true, OutputViewport::Letterbox, -1, false, true},
        {1e30f, false, OutputViewport::Letterbox, -1, false, true},
        {nan, true, OutputViewport::AsFound, -1, false, false},
    };
    for (const Case& c : cases) {
        const OutputPlan plan = outputPlanFor(c.value, c.keep);
        EXPECT_EQ(plan.viewport, c.viewport) << c.value << " keep " << c.keep;
        EXPECT_EQ(plan.copyTarget, c.target) << c.value;
        EXPECT_EQ(plan.copyCorner, c.corner) << c.value;
        EXPECT_EQ(plan.namesNoTarget, c.namesNone) << c.value;
    }
}

TEST(ClipNumbers, LogicOpMaskAndClearValues) {
    const float nan = std::nanf("");
    // The GL operations are consecutive constants, so P0 counts up from GL_AND: 5 lands on GL_XOR
    // and 14 on GL_SET. The range is judged before truncation: -1.5 is refused although it would
    // truncate to -1, the accepted GL_CLEAR.
    const std::pair<float, uint32_t> ops[] = {
        {0.0f, GL_AND},  {1.0f, GL_AND_REVERSE}, {5.0f, GL_XOR}, {9.0f, GL_INVERT}, {14.0f, GL_SET},
        {14.9f, GL_SET}, {0.5f, GL_AND},         {15.0f, 0u},    {1e9f, 0u},        {nan, 0u},
        {-1.0f, GL_CLEAR}, // a real operation (never enabled: only values above 0 enable)
        {-1.5f, 0u},
    };
    for (const auto& [p0, op] : ops) EXPECT_EQ(logicOpFor(p0), op) << p0;
    // The value is cut to an integer and its low byte decides: 256 is 0x100 with low byte 0, so
    // off, while 257 and -1 have a non-zero low byte. 0.9 truncates to 0, and NaN and 1e20 count
    // as off.
    const std::pair<float, bool> flags[] = {{1, true},    {0, false},    {256, false}, {257, true},
                                            {-1, true},   {0.9f, false}, {2.5f, true}, {1e20f, false},
                                            {nan, false}, {-256, false}};
    for (const auto& [v, on] : flags) EXPECT_EQ(colorMaskFlag(v), on) << v;
    // The mode is truncated toward zero before it is matched, so -0.5 acts as mode 0 and clears
    // both buffers, whereas -1 matches nothing.
    const std::pair<float, uint32_t> clears[] = {{0.0f, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT},
                                                 {1.7f, GL_COLOR_BUFFER_BIT},
                                                 {2.0f, GL_DEPTH_BUFFER_BIT},
                                                 {3.0f, 0u},
                                                 {-1.0f, 0u},
                                                 {-0.5f, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}};
    for (const auto& [p0, bits] : clears) EXPECT_EQ(clearBuffersFor(p0), bits) << p0;
}

TEST_F(ClipRendererGL, SceneViewOutputTargets) {
    // The letterbox covers rows 37 to 261. So (330, 150) is inside the band but right of the 256
    // corner, and (330, 10) is below the band.
    const int inCorner[2] = {100, 100}, outsideCorner[2] = {330, 150}, belowBand[2] = {330, 10};
    // -2: the whole window, nothing copied.
    useClips({makeClip(ClipKind::SceneView, {{10, -2.0f}})});
    drawAll();
    EXPECT_TRUE(sceneRed(pixel(belowBand[0], belowBand[1])));
    EXPECT_TRUE(sceneRed(pixel(200, 295)));
    // The targets start out black, so a black centre means that no copy reached them.
    for (int t : {0, 3}) {
        const TextureImage image = readTexture(render::renderTargets[static_cast<size_t>(t)]);
        EXPECT_TRUE(near(image.at(image.width / 2, image.height / 2), 0, 0, 0)) << "target " << t;
    }

    // 0: the 256 corner, copied into target 0.
    glClear(GL_COLOR_BUFFER_BIT);
    useClips({makeClip(ClipKind::SceneView, {{10, 0.0f}})});
    drawAll();
    EXPECT_TRUE(sceneRed(pixel(inCorner[0], inCorner[1])));
    EXPECT_TRUE(near(pixel(outsideCorner[0], outsideCorner[1]), 0, 0, 0));
    TextureImage corner = readTexture(render::renderTargets[0]);
    ASSERT_EQ(corner.width, 256);
    ASSERT_EQ(corner.height, 256);
    // Texels near two opposite corners show that the copy covers the whole 256 square, not just
    // its middle.
    EXPECT_TRUE(sceneRed(corner.at(5, 5)));
    EXPECT_TRUE(sceneRed(corner.at(250, 250)));

    // 3: the letterbox, copied into target 3 at the letterbox's size.
    glClear(GL_COLOR_BUFFER_BIT);
    useClips({makeClip(ClipKind::SceneView, {{10, 3.0f}})});
    drawAll();
    EXPECT_TRUE(near(pixel(belowBand[0], belowBand[1]), 0, 0, 0));
    EXPECT_TRUE(near(pixel(200, 280), 0, 0, 0));
    EXPECT_TRUE(sceneRed(pixel(200, 150)));
    const TextureImage band = readTexture(render::renderTargets[3]);
    EXPECT_EQ(band.width, 400);
    EXPECT_EQ(band.height, 225);
    // The first and last texels are red, so the copy starts at the letterbox's own corner.
    // Starting at window row 0 would put the black strip below the band into the texture.
    EXPECT_TRUE(sceneRed(band.at(0, 0)));
    EXPECT_TRUE(sceneRed(band.at(399, 224)));
    // Drawing into the band must not leave the viewport narrowed for the next clip.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], Width);
    EXPECT_EQ(viewport[3], Height);
}

TEST_F(ClipRendererGL, SceneViewFogTimeAndLastingGlobals) {
    // P8 is the fog colour's alpha and the fog start: start 0, end 1 fogs the quad at depth 29 fully.
    for (const auto& [p4, fogged] : {std::pair{1.0f, true}, {2.0f, false}}) {
        glClear(GL_COLOR_BUFFER_BIT);
        // P4 = 1 turns fog on and 2 does not. P5 to P7 make it green. Linear fog at depth 29 gives
        // (1 - 29) / (1 - 0) = -28, clamped to 0, so nothing of the quad's own red remains.
        useClips({makeClip(ClipKind::SceneView, {{4, p4}, {5, 0}, {6, 1}, {7, 0}, {8, 0}, {9, 1}, {10, -2}})});
        drawAll();
        EXPECT_EQ(glIsEnabled(GL_FOG), fogged ? GL_TRUE : GL_FALSE) << p4;
        EXPECT_TRUE(fogged ? near(pixel(200, 150), 0, 255, 0) : sceneRed(pixel(200, 150))) << p4;
    }
    GLfloat fog[4], start = 0, end = 0, density = 0;
    useClips({makeClip(ClipKind::SceneView, {{4, 1}, {5, 0.25f}, {6, 0.5f}, {7, 0.75f}, {8, 3}, {9, 40}, {10, -1}})});
    drawAll();
    glGetFloatv(GL_FOG_COLOR, fog);
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    glGetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_EQ(integer(GL_FOG_MODE), GL_LINEAR);
    EXPECT_FLOAT_EQ(fog[0], 0.25f);
    EXPECT_FLOAT_EQ(fog[2], 0.75f);
    EXPECT_FLOAT_EQ(fog[3], 1.0f); // 3 clamped as a colour; the same value is the fog start
    EXPECT_FLOAT_EQ(start, 3.0f);
    EXPECT_FLOAT_EQ(end, 40.0f);
    EXPECT_FLOAT_EQ(density, 0.35f);

    // The scene time runs from P2 to P3 with the progress: the quad's red follows a 0..1 ramp.
    tracks::AnimTrack& red = scene::scenes[0].objects[0].track(scene::ObjectTrack::colorR);
    // Two keys make red depend on the scene time alone, so the brightness of the quad reveals
    // which time the clip passed on.
    tracks::resetTrack(red);
    red.keyCount = 2;
    red.keyTimes[0] = 0.0f;
    red.keyValues[0] = 0.0f;
    red.keyTimes[1] = 1.0f;
    red.keyValues[1] = 1.0f;
    useClips({makeClip(ClipKind::SceneView, {{2, 0.2f}, {3, 0.6f}, {10, -2}})});
    float shade[2], ramp[2];
    for (int k = 0; k < 2; ++k) {
        const float progress = k == 0 ? 0.25f : 1.0f;
        renderClip(progress, 0);
        shade[k] = pixel(200, 150)[0];
        // Progress 0.25 gives time 0.3 and progress 1 gives 0.6. evaluateTrack supplies the
        // expected value, so the check holds however the track interpolates between its keys.
        ramp[k] = tracks::evaluateTrack(red, lerp(0.2f, 0.6f, progress));
    }
    // The ratio cancels the renderer's unknown shading factor, but it means something only if the
    // brighter sample is well above black.
    ASSERT_GT(shade[1], 20.0f);
    EXPECT_NEAR(shade[0] / shade[1], ramp[0] / ramp[1], 0.05f);

    // Scene, camera and aoMode by truncation; aoMode lasts until the next scene clip.
    useClips({makeClip(ClipKind::SceneView, {{0, 1.9f}, {1, 2.5f}, {10, -2}, {12, 1.7f}}), makeClip(ClipKind::NoOp),
              makeClip(ClipKind::LayerStack, {{2, 1}, {11, 1}, {13, -1}})});
    // The values 1.9, 2.5 and 1.7 must arrive as 1, 2 and 1. The NoOp and LayerStack clips run
    // after the scene clip to show that they leave aoMode alone.
    drawAll();
    EXPECT_EQ(render::currentScene, 1);
    EXPECT_EQ(render::currentCamera, 2);
    EXPECT_EQ(render::aoMode, 1);
    renderTimelineAt(0); // an empty moment of the timeline resets the GL state, not aoMode
    EXPECT_EQ(render::aoMode, 1);
    useClips({makeClip(ClipKind::SceneView, {{10, -2}, {12, 2}})});
    drawAll();
    EXPECT_EQ(render::aoMode, 2);
}

TEST_F(ClipRendererGL, FisheyeShowsFiveFacesAroundTheCentre) {
    // Face colours: 0 left, 1 front, 2 right, 3 down, 4 up.
    const uint8_t colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
    // One flat colour per face makes a probe's colour name the face it hit.
    for (int f = 0; f < render::HemicubeFaceCount; ++f)
        render::HemicubeFaceTargets[static_cast<size_t>(f)] = solidTexture(4, 4, colours[f][0], colours[f][1], colours[f][2]);
    // Lighting and depth testing are switched on first, so finding them off afterwards proves that
    // drawFisheye disabled them.
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, Width, Height);
    render::setPerspective(60.0f);
    glLoadIdentity();
    drawFisheye();
    const struct {
        int x, y, face;
    } probes[] = {{200, 150, 1}, {8, 150, 0}, {392, 150, 2}, {200, 6, 3}, {200, 294, 4}};
    // The centre shows the front face and the points near the window edges show the side faces. GL
    // counts y from the bottom, so y = 6 is the face below and y = 294 the one above.
    for (const auto& p : probes)
        EXPECT_TRUE(near(pixel(p.x, p.y), colours[p.face][0], colours[p.face][1], colours[p.face][2])) << p.face;
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

    // Through a clip: the fisheye goes into the corner for P10 = 0 and ends under the 40-degree projection.
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    useClips({makeClip(ClipKind::SceneView, {{10, 0}, {11, 1}})});
    drawAll();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    // The clip's projection is saved before setPerspective overwrites it with the 40-degree matrix
    // it is compared against.
    const auto projection = scene_test::matrix(GL_PROJECTION_MATRIX);
    render::setPerspective(40.0f);
    EXPECT_EQ(projection, scene_test::matrix(GL_PROJECTION_MATRIX));
    EXPECT_EQ(readTexture(render::renderTargets[0]).width, 256);
    // Mode 3 draws nothing at all.
    glClear(GL_COLOR_BUFFER_BIT);
    useClips({makeClip(ClipKind::SceneView, {{10, -1}, {11, 3}})});
    drawAll();
    EXPECT_TRUE(near(pixel(200, 150), 0, 0, 0));
    for (GLuint& t : render::HemicubeFaceTargets) glDeleteTextures(1, &t);
}

TEST_F(ClipRendererGL, CaptureModesFillTheirFaceTextures) {
    // The screen quad ignores the face rotation, so every captured face shows it.
    useClips({makeClip(ClipKind::SceneView, {{10, -1}, {11, 2}})});
    // P11 = 2 fills the cube faces and leaves the hemicube faces alone; P11 = 1, further down,
    // fills the hemicube faces.
    drawAll();
    for (int f = 0; f < render::CubeFaceCount; ++f) {
        const TextureImage face = readTexture(render::CubeFaceTargets[static_cast<size_t>(f)]);
        EXPECT_EQ(face.width, 512) << f;
        EXPECT_TRUE(sceneRed(face.at(256, 256))) << f;
    }
    EXPECT_TRUE(near(readTexture(render::HemicubeFaceTargets[0]).at(100, 100), 0, 0, 0)); // untouched
    useClips({makeClip(ClipKind::SceneView, {{10, -1}, {11, 1}})});
    drawAll();
    for (int f = 0; f < render::HemicubeFaceCount; ++f)
        EXPECT_TRUE(sceneRed(readTexture(render::HemicubeFaceTargets[static_cast<size_t>(f)]).at(256, 256))) << f;
    // The faces are 512 wide, so a capture viewport left in place would show up here as a width
    // other than 400.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], Width);
}

TEST_F(ClipRendererGL, OccludedSceneWithoutOcclusionLeavesWhiteAndCopies) {
    // Both are set to something else beforehand, so that finding aoMode at 0 and fog off shows the
    // clip's own doing.
    render::aoMode = 2;
    glEnable(GL_FOG);
    // P4 = 5 names the target that receives the finished picture. Target 6 is not named by the
    // clip, yet it ends up holding the scene's colours.
    useClips({makeClip(ClipKind::OccludedScene, {{4, 5}, {5, 0}})});
    drawAll();
    EXPECT_EQ(render::aoMode, 0);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(near(pixel(200, 150), 255, 255, 255));
    const TextureImage copy = readTexture(render::renderTargets[5]);
    EXPECT_EQ(copy.height, 225);
    EXPECT_TRUE(near(copy.at(200, 112), 255, 255, 255));
    EXPECT_TRUE(sceneRed(readTexture(render::renderTargets[6]).at(200, 112))); // the colour pass
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[3], Height);
}

TEST_F(ClipRendererGL, LayerStackAfterCopyScreen) {
    // A white letterbox copied into target 1, then four layers of it at falling
    // depths: each later, smaller layer replaces the centre of the one before.
    useClips({
        makeClip(ClipKind::Clear, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}),
        makeClip(ClipKind::CopyScreen, {{0, 1}}),
        makeClip(ClipKind::Clear, {{0, 1}}),
        makeClip(ClipKind::LayerStack, {{0, -40}, {1, -40}, {2, 4}, {3, 1}, {4, 1}, {8, 1}, {9, 1},
                                        {10, 1}, {11, 0}, {12, 1}, {13, -1}}),
    });
    // The second clear blackens the window again after the copy, so white or grey seen afterwards
    // comes from the layers sampling target 1. Mode 1 clears colour only.
    drawAll();
    const int cx = 200, cy = 37 + 112;
    // Half of the 225-row band, rounded down. The first probe is at 149 + 67 = row 216, and the
    // last at 149 + 22 = row 171.
    const int halfBand = 112;
    // Relative heights 0.6, 0.45, 0.37, 0.2 of the half band lie on layers 1 to 4.
    const struct {
        float at;
        int level;
    } rings[] = {{0.6f, 223}, {0.46f, 191}, {0.375f, 159}, {0.2f, 128}};
    // The expected levels are the layer brightness times 255: with four layers it falls through
    // 0.875, 0.75, 0.625 and 0.5, giving 223, 191, 159 and 127.5.
    for (const auto& r : rings) {
        const int y = cy + static_cast<int>(r.at * halfBand);
        EXPECT_TRUE(near(pixel(cx, y), r.level, r.level, r.level)) << r.at;
    }
    EXPECT_TRUE(near(pixel(cx, 10), 0, 0, 0)); // below the band: not drawn
    EXPECT_TRUE(near(pixel(cx, 290), 0, 0, 0));
    // The state a layer clip leaves is part of what the next clip starts from: depth testing stays
    // on, the other three are off.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(ClipRendererGL, EffectOutputTargets) {
    assets::textureCount = 1;
    assets::manifestTextures[0] = solidTexture(2, 2, 0, 0, 255);
    const auto effect = [](ClipKind kind, float target) {
        // One layer of brightness 0.5 x 2 = 1 of manifest texture 0, replacing what is there.
        if (kind == ClipKind::LayerStack)
            return makeClip(kind, {{2, 1}, {3, 2}, {4, 2}, {8, 1}, {9, 1}, {10, 1}, {11, 0}, {12, 3}, {13, target}});
        // The two kinds number their parameters differently: selector and target are P12 and P13
        // for LayerStack but P14 and P17 here. Selector 3 is the first manifest texture in both.
        return makeClip(kind, {{2, 1}, {3, 2}, {4, 2}, {5, 0}, {8, 1}, {9, 1}, {10, 1}, {11, 0}, {14, 3}, {16, 2}, {17, target}});
    };
    for (ClipKind kind : {ClipKind::LayerStack, ClipKind::WarpLayers}) {
        const char* name = clipKindName(static_cast<int32_t>(kind));
        // Any negative target draws into the letterbox.
        for (float target : {-1.0f, -2.0f}) {
            glClear(GL_COLOR_BUFFER_BIT);
            useClips({effect(kind, target)});
            drawAll();
            EXPECT_TRUE(near(pixel(200, 150), 0, 0, 255)) << name << " " << target;
            // Row 20 lies below the band. Here -2 acts like -1, unlike in a SceneView, where -2
            // keeps the viewport as found and would colour this pixel.
            EXPECT_TRUE(near(pixel(200, 20), 0, 0, 0)) << name << " " << target;
        }
        glClear(GL_COLOR_BUFFER_BIT);
        useClips({effect(kind, 0)});
        drawAll();
        EXPECT_TRUE(near(pixel(128, 128), 0, 0, 255)) << name;
        EXPECT_TRUE(near(pixel(330, 150), 0, 0, 0)) << name;
        const TextureImage corner = readTexture(render::renderTargets[0]);
        EXPECT_EQ(corner.width, 256);
        EXPECT_TRUE(near(corner.at(128, 128), 0, 0, 255)) << name;

        glClear(GL_COLOR_BUFFER_BIT);
        useClips({effect(kind, 5)});
        drawAll();
        const TextureImage band = readTexture(render::renderTargets[5]);
        EXPECT_EQ(band.height, 225) << name;
        EXPECT_TRUE(near(band.at(200, 112), 0, 0, 255)) << name;
        // Shrinks target 5 to one black texel, so the second kind cannot pass on the picture and
        // size left by the first.
        glBindTexture(GL_TEXTURE_2D, render::renderTargets[5]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, "\0\0\0");
    }
    glDeleteTextures(1, &assets::manifestTextures[0]);
}

TEST_F(ClipRendererGL, ClearByMode) {
    struct Case {
        float mode;
        bool colour, depth;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        // Blue and depth 0.25 mark both buffers, so each can be seen to be cleared or kept. The
        // clear depth then goes back to 1, the value expected wherever the clip clears depth.
        glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
        glClearDepth(0.25);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearDepth(1.0);
        glViewport(0, 37, 10, 10); // the clear ignores the viewport
        useClips({makeClip(ClipKind::Clear, {{0, c.mode}, {1, 1.0f}, {2, 0.5f}, {3, 0.0f}})});
        drawAll();
        // The point (2, 2) lies below the small viewport set above and (200, 150) far to its
        // right, so both change only if the clear covers the whole window.
        for (const auto& [x, y] : {std::pair{2, 2}, {200, 150}}) {
            EXPECT_TRUE(c.colour ? near(pixel(x, y), 255, 128, 0) : near(pixel(x, y), 0, 0, 255)) << c.mode;
            GLfloat depth = 0;
            glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            EXPECT_NEAR(depth, c.depth ? 1.0f : 0.25f, 0.01f) << c.mode;
        }
        GLfloat clear[4];
        // The clear colour afterwards is black with alpha 0.5 whatever the mode, including 3 and
        // -1, which clear nothing. It was blue with alpha 0 before, so the clip must have set it.
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_EQ((std::array<float, 4>{clear[0], clear[1], clear[2], clear[3]}),
                  (std::array<float, 4>{0, 0, 0, 0.5f}))
            << c.mode;
    }
}

TEST_F(ClipRendererGL, ColorMaskAndLogicOpLastUntilTheTimelineEnds) {
    // Red and alpha only: a white clear leaves red.
    useClips({makeClip(ClipKind::ColorMask, {{0, 1}, {1, 0}, {2, 256}, {3, 1}}),
              makeClip(ClipKind::Clear, {{0, 1}, {1, 1}, {2, 1}, {3, 1}})});
    drawAll();
    // Blue stays 0 because its flag is 256, whose low byte is 0.
    EXPECT_TRUE(near(pixel(200, 150), 255, 0, 0));
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ((std::array<bool, 4>{bool(mask[0]), bool(mask[1]), bool(mask[2]), bool(mask[3])}),
              (std::array<bool, 4>{true, false, false, true}));

    // XOR over a known image: every quad drawn after the clip flips the bits under it.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    fillRect(0, 0, 200, 300, 0x0f / 255.0f, 0xf0 / 255.0f, 0xaa / 255.0f);
    fillRect(200, 0, 200, 300, 1.0f, 1.0f, 1.0f);
    useClips({makeClip(ClipKind::LogicOp, {{0, 5}})});
    drawAll();
    EXPECT_TRUE(glIsEnabled(GL_COLOR_LOGIC_OP));
    EXPECT_EQ(integer(GL_LOGIC_OP_MODE), GL_XOR);
    // With identity matrices the rectangle from -1 to 1 covers the window exactly.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // XOR works on each channel's bits. On the left 0f ^ ff = f0, f0 ^ 0f = ff and aa ^ 00 = aa;
    // on the right, white turns into 00, f0, ff.
    glColor3ub(0xff, 0x0f, 0x00);
    glRectf(-1, -1, 1, 1);
    EXPECT_TRUE(near(pixel(100, 150), 0xf0, 0xff, 0xaa));
    EXPECT_TRUE(near(pixel(300, 150), 0x00, 0xf0, 0xff));

    // P0 = 0 selects AND without enabling it; 15 and up change nothing.
    glDisable(GL_COLOR_LOGIC_OP);
    useClips({makeClip(ClipKind::LogicOp, {{0, 0}})});
    drawAll();
    EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP));
    EXPECT_EQ(integer(GL_LOGIC_OP_MODE), GL_AND);
    // The clip is drawn twice while stderr is captured, yet one line is expected: a report is
    // given once per clip, not once per frame.
    testing::internal::CaptureStderr();
    useClips({makeClip(ClipKind::LogicOp, {{0, 15}})});
    drawAll();
    drawAll();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP));
    EXPECT_EQ(integer(GL_LOGIC_OP_MODE), GL_AND);
    EXPECT_EQ(errors, "timeline: clip 0 (LogicOp): logic operation 15 names none (0..14), nothing changed\n");

    // The timeline restores both after its last clip.
    useClips({makeClip(ClipKind::ColorMask, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}), makeClip(ClipKind::LogicOp, {{0, 9}}),
              makeClip(ClipKind::SceneView, {{4, 1}, {10, -2}})});
    clearRecordedClips();
    // Position 90000 is T = 0.5, inside the 0..1 span of the three clips. They close the colour
    // mask and turn on the logic operation and fog, so each of the checks below fails if its reset
    // is left out.
    renderTimelineAt(90000);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean m : mask) EXPECT_TRUE(m);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_EQ(recordedClipCount, 3);
}

TEST_F(ClipRendererGL, CopyScreenIntoTargetsOneAndTwoOnly) {
    fillRect(0, 0, Width, Height, 1.0f, 1.0f, 1.0f);
    fillRect(0, 37, 10, 10, 0.0f, 1.0f, 0.0f); // marks the letterbox's lower-left corner
    // None of these may copy. 2.5 is refused although it would truncate to 2, so the limit applies
    // to the value before truncation; 1.5, tried further down, lies within it and goes to target
    // 1.
    for (float p0 : {0.0f, 0.5f, 3.0f, 2.5f, -1.0f, std::nanf("")}) {
        useClips({makeClip(ClipKind::CopyScreen, {{0, p0}})});
        drawAll();
    }
    for (int t = 0; t < render::RenderTargetCount; ++t) {
        const TextureImage image = readTexture(render::renderTargets[static_cast<size_t>(t)]);
        // A copy would have resized the target to the letterbox, so an unchanged width together
        // with a black texel means it was not written.
        EXPECT_EQ(image.width, createdWidth[static_cast<size_t>(t)]) << t;
        EXPECT_TRUE(near(image.at(5, 5), 0, 0, 0)) << t;
    }
    for (float p0 : {1.0f, 2.0f, 1.5f}) {
        useClips({makeClip(ClipKind::CopyScreen, {{0, p0}})});
        drawAll();
        const TextureImage image = readTexture(render::renderTargets[static_cast<size_t>(p0)]);
        EXPECT_EQ(image.width, 400) << p0;
        EXPECT_EQ(image.height, 225) << p0;
        // Texel (5, 5) comes from window row 37 + 5 = 42, inside the green mark; a copy taken from
        // the window's corner would give white.
        EXPECT_TRUE(near(image.at(5, 5), 0, 255, 0)) << p0;
        EXPECT_TRUE(near(image.at(399, 224), 255, 255, 255)) << p0;
    }
}

// A copy through memory gives the texture the GL's own copy gives: every
// level (size, format, component sizes, bytes), the parameters and the
// binding, for the whole window, a part of it and an odd size, into a
// render target and into a new texture; the caller's pixel-store state stays.
TEST_F(ClipRendererGL, CopiesThroughMemoryMatchTheGLsCopy) {
    std::vector<uint8_t> noise(static_cast<size_t>(Width) * Height * 4);
    uint32_t state = 12345u;
    // A fixed seed makes the picture the same on each run. The unsigned arithmetic wraps at 32
    // bits, and the top byte is taken because the low bits of such a generator repeat quickly.
    for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Under identity matrices this is the window's lower-left corner, where the pixel rectangle
    // begins. The matrices are pushed around it because the fixture expects a modelview depth of 1
    // at the end.
    glRasterPos2f(-1.0f, -1.0f);
    glDrawPixels(Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, noise.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    fillRect(10, 20, 50, 40, 0.25f, 0.5f, 1.0f);
    // Unusual values are set so that a copy which relies on the defaults, or forgets to restore
    // them, is noticed. They come after glDrawPixels, which would itself obey a row length of 7.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    for (const Viewport source : {Viewport{0, 0, Width, Height}, Viewport{3, 5, 257, 131}, Viewport{1, 1, 1, 1}}) {
        for (bool target : {true, false}) {
            SCOPED_TRACE(testing::Message() << source.x << "," << source.y << " " << source.width << "x"
                                            << source.height << (target ? " into a target" : " into a new texture"));
            GLuint made[2] = {};
            // Way 0 copies with GL and way 1 through memory, each into its own texture made the
            // same way.
            for (int way = 0; way < 2; ++way) {
                if (target) {
                    made[way] = render::createTargetTexture(Width, Height, 0);
                } else {
                    glGenTextures(1, &made[way]);
                }
                render::copyThroughMemory = way == 1;
                copyIntoTexture(made[way], source);
            }
            // The flag is global, so it is put back before the assertions below can leave the test
            // early.
            render::copyThroughMemory = false;
            const testing_support::TextureState byGL = testing_support::describeTexture(made[0]);
            const testing_support::TextureState byMemory = testing_support::describeTexture(made[1]);
            ASSERT_EQ(byMemory.levels.size(), byGL.levels.size());
            EXPECT_EQ(byMemory.levels[0].width, source.width);
            EXPECT_EQ(byMemory.levels[0].height, source.height);
            EXPECT_TRUE(byMemory == byGL);
            const std::vector<uint8_t>& bytes = byGL.levels[0].rgba;
            // A uniform picture would make the comparison pass without testing much. A single
            // pixel is exempt, since its four bytes may happen to be equal.
            if (source.width > 1) { // the noise is there to be compared
                EXPECT_LT(std::count(bytes.begin(), bytes.end(), bytes[0]), static_cast<std::ptrdiff_t>(bytes.size()));
            }
            glDeleteTextures(2, made);
        }
    }
    EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 8);
    EXPECT_EQ(integer(GL_UNPACK_ROW_LENGTH), 7);
    // Back to GL's defaults, because the context is shared with the tests that follow.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

TEST_F(ClipRendererGL, GuardedValuesDrawNothingHarmfulAndReportOncePerClip) {
    assets::textureCount = 1;
    assets::manifestTextures[0] = solidTexture(2, 2, 255, 255, 255);
    // The arguments follow the order of the checks, not of the parameters: selector is P12, the
    // blend indices P10 and P11, the layer count P2.
    const auto stack = [](float selector, float source, float destination, float layers) {
        return makeClip(ClipKind::LayerStack, {{2, layers}, {3, 1}, {4, 1}, {8, 1}, {9, 1}, {10, source},
                                               {11, destination}, {12, selector}, {13, -1}});
    };
    useClips({
        makeClip(ClipKind::SceneView, {{10, 9}}), // drawn into the letterbox, not copied
        stack(-1, 1, 0, 4),                       // no texture
        stack(3 + assets::MaxTextures, 1, 0, 4),  // beyond the texture table
        stack(3, 10, 0, 4),                       // no such blend factor
        stack(3, 1, -1, 4),
        makeClip(ClipKind::WarpLayers, {{2, 2}, {3, 2}, {4, 2}, {5, 3}, {8, 1}, {9, 1}, {10, 1}, {11, 0}, {14, 3},
                                        {16, 1}, {17, -1}}),
    });
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) {
        glClear(GL_COLOR_BUFFER_BIT);
        // Clip 5 is held back because its white grid would cover the band and hide whether clips 1
        // to 4 drew anything.
        for (int j = 0; j < 5; ++j) renderClip(1.0f, j);
    }
    // Only the scene clip drew (its red quad in the band, nothing below it); no target changed.
    EXPECT_TRUE(sceneRed(pixel(200, 150)));
    EXPECT_TRUE(near(pixel(200, 20), 0, 0, 0));
    for (int t = 1; t < render::RenderTargetCount; ++t)
        EXPECT_EQ(readTexture(render::renderTargets[static_cast<size_t>(t)]).width, createdWidth[static_cast<size_t>(t)]) << t;
    renderClip(1.0f, 5); // warp mode 3: an unwarped grid of the white texture
    EXPECT_TRUE(near(pixel(200, 150), 255, 255, 255));
    // Drawing it again must add no second line to the captured text.
    renderClip(1.0f, 5);
    // The whole text is compared, so order and wording count too. Selector 67 is 3 +
    // assets::MaxTextures written out, and has to change along with that constant.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "timeline: clip 0 (SceneView): outputTarget 9 names no render target (0..7), drawn but not copied\n"
              "timeline: clip 1 (LayerStack): texture selector -1 names no texture, nothing drawn\n"
              "timeline: clip 2 (LayerStack): texture selector 67 names no texture, nothing drawn\n"
              "timeline: clip 3 (LayerStack): blend indices 10, 0: each must be 0..9, nothing drawn\n"
              "timeline: clip 4 (LayerStack): blend indices 1, -1: each must be 0..9, nothing drawn\n"
              "timeline: clip 5 (WarpLayers): warp mode 3 has no warp of its own, drawn unwarped\n");

    // Beyond the cap the first 1024 layers are drawn with the true count in
    // their formulas: the last one drawn, 1024 of N, at (N - 512) / N brightness
    // (a 2000-layer clip once drew the same as a 1024-layer one).
    const struct { int layers; int grey; const char* said; } counts[] = {
        {1024, 128, ""},
        {2000, 190, "timeline: clip 0 (LayerStack): 2000 layers, the first 1024 drawn\n"},
        {5000000, 255, ""}, // clip 0 said it once already
    };
    // By that formula 1024 layers give 512 / 1024 = 0.5, or 128; 2000 give 1488 / 2000 = 0.744, or
    // 190; and 5000000 come so close to 1 that they show as 255.
    for (const auto& c : counts) {
        useClips({stack(3, 1, 0, c.layers)});
        testing::internal::CaptureStderr();
        drawAll();
        // Reports are remembered by clip number and problem, not by the clip's contents. Clip 0
        // had already complained about its outputTarget, yet the layer limit is still reported
        // once; replacing the clip does not make it speak again.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        const auto got = pixel(200, 150);
        EXPECT_TRUE(near(got, c.grey, c.grey, c.grey)) << c.layers << " layers: " << int(got[0]);
    }
    glDeleteTextures(1, &assets::manifestTextures[0]);
}

TEST_F(WideWindowGL, CopiesKeepWhatLiesOutsideTheWindowBlack) {
    fillRect(0, 0, Width, Height, 1.0f, 1.0f, 1.0f);
    useClips({makeClip(ClipKind::CopyScreen, {{0, 1}})});
    drawAll();
    // The letterbox (0, -15, 320, 180): rows 0..14 and 165..179 lie outside the window.
    const TextureImage band = readTexture(render::renderTargets[1]);
    ASSERT_EQ(band.width, 320);
    ASSERT_EQ(band.height, 180);
    // The rows on either side of each edge pin the offset down: the 150 window rows land on 15 to
    // 15 + 149 = 164, and shifting the copy by one row would break a pair.
    for (const auto& [y, white] : {std::pair{0, false}, {14, false}, {15, true}, {164, true}, {165, false}, {179, false}})
        EXPECT_TRUE(white ? near(band.at(160, y), 255, 255, 255) : near(band.at(160, y), 0, 0, 0)) << y;

    // The 256 corner is taller than this window too: rows 150..255 stay black.
    useClips({makeClip(ClipKind::SceneView, {{10, 0}})});
    drawAll();
    const TextureImage corner = readTexture(render::renderTargets[0]);
    ASSERT_EQ(corner.height, 256);
    // Row 100 lies within the 150 rows of the window and row 200 above them, so the target keeps
    // its full 256 height with only the lower part filled.
    EXPECT_TRUE(sceneRed(corner.at(100, 100)));
    EXPECT_TRUE(near(corner.at(100, 200), 0, 0, 0));
}

// At namespace scope so that the handler can count without capturing anything.
int quitCalls = 0;

TEST_F(ClipRendererGL, QuitEndsTheProgramInItsFirstFrame) {
    setQuitHandler([] { ++quitCalls; });
    Clip quit = makeClip(ClipKind::Quit);
    quit.start = 0.5f;
    useClips({quit});
    renderTimelineAt(90000); // T = 0.5: not yet active
    EXPECT_EQ(quitCalls, 0);
    // One millisecond later the clip is active, so a clip's start is exclusive: T must be greater
    // than 0.5, not equal to it.
    renderTimelineAt(90001);
    EXPECT_EQ(quitCalls, 1);
    // Takes the counting handler away again, so that a Quit clip drawn later in this process does
    // not reach it.
    setQuitHandler(nullptr);
}

TEST(ClipRendererDeathTest, QuitExitsWithStatusZero) {
    // This style runs the test program afresh for the child instead of continuing in a fork, which
    // matters once a GL driver may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If renderClip returns instead of ending the process, the child leaves with status 3 and the
    // expected 0 is not met. The child makes no GL context, so Quit has to work without one.
    EXPECT_EXIT(
        {
            useClips({makeClip(ClipKind::Quit)});
            renderClip(1.0f, 0);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
