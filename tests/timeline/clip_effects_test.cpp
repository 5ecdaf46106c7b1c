// Clip effects: the layer numbers and offset patterns, the warp clock and grid
// texture coordinates, and the drawn layers read back from a real headless
// context (seed per frame, no layers, orientation of manifest textures).
#include "timeline/clip_effects.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "assets/manifest.h"
#include "render/gl_helpers.h"
#include "render/random.h"
#include "render/render_targets.h"
#include "scene/scene_data.h"
#include "support/gl_test.h"
#include "timeline/timeline.h"

using namespace timeline;

namespace {

using Pixel = std::array<uint8_t, 4>;

// No colour anywhere (the frame may have no alpha channel: alpha is not looked at).
bool isBlack(const std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] | rgba[i + 1] | rgba[i + 2]) return false;
    return true;
}

TEST(EffectNumbers, LayerBrightness) {
    const float expected[] = {0.875f, 0.75f, 0.625f, 0.5f};
    for (int i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(layerBrightness(4, static_cast<float>(i), 1.0f), expected[i - 1]) << i;
    EXPECT_FLOAT_EQ(layerBrightness(1, 1, 2.0f), 1.0f);
    EXPECT_EQ(effectLayerCount(4.0f), 4.0f);
    EXPECT_EQ(effectLayerCount(1e9f), static_cast<float>(MaxEffectLayers));
    EXPECT_EQ(effectLayerCount(-3.0f), -3.0f);
    EXPECT_TRUE(std::isnan(effectLayerCount(std::nanf(""))));
}

TEST(EffectNumbers, OffsetPatterns) {
    float x = 7, y = 7;
    EXPECT_TRUE(layerStackOffset(0, 3.0f, 0.5f, x, y));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // 360 x f taken as radians: f = 0.5 gives sin(180 rad), not sin(pi).
    EXPECT_TRUE(layerStackOffset(1, 3.0f, 0.5f, x, y));
    EXPECT_NEAR(x, std::sin(180.0), 1e-5);
    EXPECT_NEAR(y, std::cos(180.0), 1e-5);
    // The spiral: 720 x A x f degrees at radius A x f; A = 1, f = 0.25 is 180 degrees.
    EXPECT_TRUE(layerStackOffset(3, 1.0f, 0.25f, x, y));
    EXPECT_NEAR(x, 0.0f, 1e-6);
    EXPECT_NEAR(y, -0.25f, 1e-6);
    // The product sin x A x f is rounded to float once, at the end: A = 0.37,
    // f = 1 is a case where rounding the sine first gives a different float.
    {
        const float a = 0.37f, fr = 1.0f;
        const double angle = static_cast<double>(720.0f * a * fr) / 57.29577951308232;
        ASSERT_NE(static_cast<float>(std::sin(angle)) * (a * fr), static_cast<float>(std::sin(angle) * a * fr));
        EXPECT_TRUE(layerStackOffset(3, a, fr, x, y));
        EXPECT_EQ(x, static_cast<float>(std::sin(angle) * a * fr));
        EXPECT_EQ(y, static_cast<float>(std::cos(angle) * a * fr));
    }
    // Random: two draws of randomFloat(0.2), x first, around the centre.
    render::seedRandom(12);
    const float r1 = render::randomFloat(0.2f), r2 = render::randomFloat(0.2f);
    render::seedRandom(12);
    EXPECT_TRUE(layerStackOffset(2, 10.0f, 0.5f, x, y));
    EXPECT_FLOAT_EQ(x, 10.0f * (r1 - 0.1f));
    EXPECT_FLOAT_EQ(y, 10.0f * (r2 - 0.1f));
    // Other patterns draw nothing and keep the last offset.
    const float keptX = x, keptY = y;
    for (int32_t pattern : {4, 5, -1}) {
        EXPECT_FALSE(layerStackOffset(pattern, 1.0f, 1.0f, x, y)) << pattern;
        EXPECT_EQ(x, keptX);
        EXPECT_EQ(y, keptY);
    }
}

TEST(EffectNumbers, GridCellsAndWarpClock) {
    const std::pair<int32_t, int32_t> cells[] = {{10, 256}, {8, 256}, {3, 8}, {0, 1},   {-1, 0},
                                                 {-30, 0},  {31, 256}, {40, 256}, {INT32_MIN, 0}, {INT32_MAX, 256}};
    for (const auto& [exponent, n] : cells) EXPECT_EQ(gridCellsForDetail(exponent), n) << exponent;
    // Music at 45 s: timelinePosition 0.125 and a clock of half the music time.
    EXPECT_EQ(warpClock(0.125f), 22500);
    EXPECT_EQ(warpClock(0.0f), 0);
    EXPECT_EQ(warpPhase(0.0f), 0.0f);
    EXPECT_NEAR(warpPhase(-40.0f * 90.0f), 80.0f, 1e-4);
}

TEST(EffectNumbers, WarpModesAndAmplitude) {
    const int n = 8;
    const float t = 1234.0f, ph = warpPhase(t);
    const auto undistorted = [&](int p, int q) {
        return GridTexCoord{1.0f - static_cast<float>(p) / n, static_cast<float>(q) / n};
    };
    bool mode2Warps = false;
    for (int p = 0; p <= n; ++p) {
        for (int q = 0; q <= n; ++q) {
            const GridTexCoord plain = undistorted(p, q);
            // Modes 0, 1 and 3 at zero amplitude, and mode 3 at any: undistorted.
            for (const auto& [mode, a] : {std::pair{0, 0.0f}, {1, 0.0f}, {3, 0.0f}, {3, 5.0f}}) {
                const GridTexCoord c = warpedGridTexCoord(p, q, n, a, mode, t, ph);
                EXPECT_NEAR(c.s, plain.s, 1e-6) << mode << " " << p << " " << q;
                EXPECT_NEAR(c.t, plain.t, 1e-6) << mode << " " << p << " " << q;
            }
            // Mode 2 ignores the amplitude and still warps at zero.
            const GridTexCoord zero = warpedGridTexCoord(p, q, n, 0.0f, 2, t, ph);
            const GridTexCoord five = warpedGridTexCoord(p, q, n, 5.0f, 2, t, ph);
            EXPECT_EQ(zero.s, five.s);
            EXPECT_EQ(zero.t, five.t);
            if (std::fabs(zero.s - plain.s) > 0.01f || std::fabs(zero.t - plain.t) > 0.01f) mode2Warps = true;
            // Modes 0 and 1 grow with the amplitude.
            for (int mode : {0, 1}) {
                const GridTexCoord a1 = warpedGridTexCoord(p, q, n, 1.0f, mode, t, ph);
                const GridTexCoord a2 = warpedGridTexCoord(p, q, n, 2.0f, mode, t, ph);
                EXPECT_NEAR(a2.s - plain.s, 2.0f * (a1.s - plain.s), 1e-5);
                EXPECT_NEAR(a2.t - plain.t, 2.0f * (a1.t - plain.t), 1e-5);
            }
        }
    }
    EXPECT_TRUE(mode2Warps);
}

TEST(EffectNumbers, ArgumentChecks) {
    assets::textureCount = 2;
    const struct {
        int32_t source, destination, selector;
        EffectProblem problem;
    } cases[] = {
        {1, 0, 0, EffectProblem::None},           {9, 9, 2, EffectProblem::None},
        {1, 0, 4, EffectProblem::None},
        // Past the loaded textures but inside the table: the unfilled slot (texture 0) is drawn.
        {1, 0, 5, EffectProblem::None},           {1, 0, 3 + assets::MaxTextures - 1, EffectProblem::None},
        {1, 0, 3 + assets::MaxTextures, EffectProblem::TextureSelector},
        {1, 0, -1, EffectProblem::TextureSelector}, {10, 0, 0, EffectProblem::BlendIndex},
        {0, -1, 0, EffectProblem::BlendIndex},    {-5, 12, -1, EffectProblem::TextureSelector},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkEffectArguments(c.source, c.destination, c.selector), c.problem)
            << c.source << " " << c.destination << " " << c.selector;
    assets::textureCount = 0;
}

// A 200 x 150 window, blending one over zero so the last layer drawn shows.
class EffectsGL : public testing_support::GLTest {
protected:
    static constexpr int W = 200, H = 150;
    void SetUp() override {
        ASSERT_TRUE(testing_support::ensureGL(W, H));
        glViewport(0, 0, W, H);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        for (GLuint& t : made) glDeleteTextures(1, &t);
        made.clear();
        assets::textureCount = 0;
        render::renderTargets[1] = 0;
    }
    // A texture of `rows` rows (bottom first), each one RGB colour, sampled nearest.
    GLuint rowsTexture(const std::vector<std::array<uint8_t, 3>>& rows) {
        std::vector<uint8_t> pixels;
        for (const auto& row : rows)
            for (int x = 0; x < 2; ++x) pixels.insert(pixels.end(), row.begin(), row.end());
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, static_cast<GLsizei>(rows.size()), 0, GL_RGB, GL_UNSIGNED_BYTE,
                     pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        made.push_back(name);
        return name;
    }
    static Pixel pixel(int x, int y) { return testing_support::readPixel(x, y); }
    std::vector<GLuint> made;
};

TEST_F(EffectsGL, NoLayersStillSetBlendTextureAndSeed) {
    assets::textureCount = 1;
    assets::manifestTextures[0] = rowsTexture({{255, 255, 255}});
    for (float n : {0.0f, -3.0f}) {
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, 0);
        render::seedRandom(999);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        drawLayerStack(0, n, 1, 0, 0, 1, 4, 5, 3);
        GLint src = 0, dst = 0, bound = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<uint32_t>(src), scene::blendFactorTable[4]) << n;
        EXPECT_EQ(static_cast<uint32_t>(dst), scene::blendFactorTable[5]) << n;
        EXPECT_EQ(static_cast<GLuint>(bound), assets::manifestTextures[0]) << n;
        const int next = render::nextRandom();
        render::seedRandom(static_cast<uint32_t>(static_cast<int32_t>(3.0f * n)));
        EXPECT_EQ(next, render::nextRandom()) << n;
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_EQ(pixel(W / 2, H / 2)[0], 0) << "no layer drawn for " << n;
    }
    // A count past the drawing limit still seeds from the count given (3 x 5000),
    // for both effects; pattern and warp mode 5 keep the layers cheap.
    for (const bool warp : {false, true}) {
        render::seedRandom(999);
        if (warp) drawWarpLayers(0, 5000, 1, 5, 0, 1, 4, 5, 0.0f, 3, 1.0f, 1);
        else drawLayerStack(0, 5000, 1, 5, 0, 1, 4, 5, 3);
        const int next = render::nextRandom();
        render::seedRandom(15000);
        EXPECT_EQ(next, render::nextRandom()) << warp;
    }
    glDisable(GL_LIGHTING);
}

TEST_F(EffectsGL, UnfilledManifestSlotDrawsUntexturedLayers) {
    // One texture loaded; selector 5 is table slot 2, never filled: bound as
    // texture 0, so the layer shows its plain colour (brightness 2 x 0.5 = white).
    assets::textureCount = 1;
    assets::manifestTextures[0] = rowsTexture({{255, 0, 0}});
    assets::manifestTextures[2] = 0;
    for (const bool warp : {false, true}) {
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBlendFunc(GL_ZERO, GL_ZERO);
        if (warp) drawWarpLayers(0, 1, 2, 0, 0, 1, 1, 0, 0.0f, 5, 1.0f, 2);
        else drawLayerStack(0, 1, 2, 0, 0, 1, 1, 0, 5);
        GLint bound = -1, src = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_BLEND_SRC, &src);
        EXPECT_EQ(bound, 0) << warp;
        EXPECT_EQ(src, GL_ONE) << warp;
        EXPECT_EQ(pixel(W / 2, H / 2), (Pixel{255, 255, 255, pixel(W / 2, H / 2)[3]})) << warp;
    }
    glDisable(GL_LIGHTING);
}

TEST_F(EffectsGL, WarpedGridLeavesTheLastCornersTextureCoordinate) {
    // The grid's last corner emitted is (n - 1, n - 1), the fourth of the last
    // cell; later drawing without texture coordinates samples there.
    const int n = 3;
    const float t = 500.0f;
    for (int mode : {0, 2}) {
        glTexCoord4f(9.0f, 9.0f, 9.0f, 9.0f);
        drawWarpedGrid(0, 0, -20, 90, 180, 0, 32, 24, 0.5f, mode, t, n);
        const GridTexCoord last = warpedGridTexCoord(n - 1, n - 1, n, 0.5f, mode, t, warpPhase(t));
        std::array<float, 4> current{};
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, current.data());
        EXPECT_EQ(current, (std::array<float, 4>{last.s, last.t, 0.0f, 1.0f})) << mode;
    }
    // No cells: nothing emitted, the coordinate stays.
    glTexCoord4f(9.0f, 9.0f, 9.0f, 9.0f);
    drawWarpedGrid(0, 0, -20, 90, 180, 0, 32, 24, 0.5f, 0, t, 0);
    std::array<float, 4> current{};
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, current.data());
    EXPECT_EQ(current, (std::array<float, 4>{9.0f, 9.0f, 9.0f, 9.0f}));
}

TEST_F(EffectsGL, PatternsDrawAndRepeatEveryFrame) {
    assets::textureCount = 1;
    assets::manifestTextures[0] = rowsTexture({{255, 255, 255}});
    glEnable(GL_TEXTURE_2D);
    // Pattern 5 draws nothing.
    drawLayerStack(0, 4, 2, 5, 0, 1, 1, 0, 3);
    EXPECT_TRUE(isBlack(testing_support::readFrame(W, H)));
    // Random offsets, small layers: the generator is reseeded from N on every
    // call, so two frames are the same picture, whatever ran in between.
    const auto frameOf = [&](uint32_t otherSeed) {
        glClear(GL_COLOR_BUFFER_BIT);
        render::seedRandom(otherSeed);
        glEnable(GL_TEXTURE_2D);
        drawLayerStack(-60, 6, 1, 2, 30, 1, 1, 0, 3);
        return testing_support::readFrame(W, H);
    };
    const std::vector<uint8_t> first = frameOf(1), second = frameOf(77);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(isBlack(first));
    // Rotation R x f: with R = 90 the last layer stands rotated by 90 degrees,
    // so a 35.2 x 24 quad at depth 81 is taller than it is wide.
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    drawLayerStack(-60, 1, 2, 0, 90, 1, 1, 0, 3);
    const int cx = W / 2, cy = H / 2;
    int across = 0, up = 0;
    for (int x = 0; x < W; ++x) across += pixel(x, cy)[0] > 128;
    for (int y = 0; y < H; ++y) up += pixel(cx, y)[0] > 128;
    EXPECT_GT(up * W * 2, across * H * 3); // in viewport fractions: clearly taller than wide
    glDisable(GL_LIGHTING);
}

TEST_F(EffectsGL, WarpLayersFlipManifestTexturesOnly) {
    // The same image, bottom row red and top row green, as render target 1 and
    // as manifest texture 0: the target shows as stored, the manifest image
    // (stored top row first) is flipped upright.
    const std::vector<std::array<uint8_t, 3>> rows = {{255, 0, 0}, {0, 255, 0}};
    render::renderTargets[1] = rowsTexture(rows);
    assets::textureCount = 1;
    assets::manifestTextures[0] = rowsTexture(rows);
    timelinePosition = 0.125f;
    const struct {
        int32_t selector;
        bool flipped;
    } cases[] = {{1, false}, {3, true}};
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        drawWarpLayers(0, 1, 2, 0, 0, 1, 1, 0, 0.0f, c.selector, 1.0f, 3);
        const Pixel bottom = pixel(W / 2, H / 5), top = pixel(W / 2, H * 4 / 5);
        EXPECT_EQ(bottom[c.flipped ? 1 : 0], 255) << c.selector;
        EXPECT_EQ(top[c.flipped ? 0 : 1], 255) << c.selector;
        std::array<float, 16> m{};
        glGetFloatv(GL_TEXTURE_MATRIX, m.data());
        EXPECT_EQ(m, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})) << c.selector;
    }
    // A negative detail exponent draws no cells.
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    drawWarpLayers(0, 4, 2, 0, 0, 1, 1, 0, 0.0f, 1, 1.0f, -1);
    EXPECT_TRUE(isBlack(testing_support::readFrame(W, H)));
    // Mode 2 warps even at zero amplitude: the picture differs from mode 3's plain grid.
    const auto frameOf = [&](int32_t mode) {
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        drawWarpLayers(0, 1, 2, mode, 0, 1, 1, 0, 0.0f, 1, 1.0f, 4);
        return testing_support::readFrame(W, H);
    };
    EXPECT_NE(frameOf(2), frameOf(3));
    // Modes beyond 3 draw nothing.
    EXPECT_TRUE(isBlack(frameOf(4)));
    glDisable(GL_LIGHTING);
    timelinePosition = 0.0f;
}

} // namespace
