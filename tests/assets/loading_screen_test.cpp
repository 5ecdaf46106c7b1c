/*
 * Checks where the loading screen places its picture, what it draws and which GL state it leaves
 * behind. The band calculation is tested alone, as plain arithmetic; the other tests draw in the
 * shared GL context. They put a hook in assets::presentLoadingScreen that counts the calls and
 * copies the frame at that moment, and the pixel checks read this copy. The screen size, the
 * texture and the shown flag are globals, so a test that changes the texture or the flag puts it
 * back.
 */
#include "assets/loading_screen.h"
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "support/gl_test.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(LoadingBand, SixteenByNineAcrossTheWidth) {
    const struct {
        uint32_t width, height;
        int y, h;
    } cases[] = {
        {1920, 1080, 0, 1080}, {1280, 1024, 152, 720}, {2560, 1080, -180, 1440}, {1024, 768, 96, 576},
        // Odd spare rows round down, above and below the screen.
        {1000, 600, 19, 562},  {1001, 500, -32, 563},
    };
    // The height is width * 9 / 16 rounded down, and y is half of what remains, rounded towards
    // minus infinity. For 1000x600, 562.5 becomes 562 and (600 - 562) / 2 is 19. For 1001x500 the
    // height is 563 and -63 / 2 gives -32, where plain integer division would give -31.
    for (const auto& c : cases) {
        const assets::Viewport band = assets::loadingBand(c.width, c.height);
        EXPECT_EQ(band.x, 0);
        EXPECT_EQ(band.width, int(c.width));
        EXPECT_EQ(band.height, c.h) << c.width << "x" << c.height;
        EXPECT_EQ(band.y, c.y) << c.width << "x" << c.height;
    }
}

// The context of every test here (the shared one of GLTest).
constexpr int ContextSide = 256;

// What was on screen when the picture was presented.
std::vector<uint8_t> presented;
int presentCount = 0;
// Reads the frame inside the present call, so the copy is what would have been shown, whatever is
// drawn afterwards.
void capturePresented() {
    ++presentCount;
    presented = testing_support::readFrame(ContextSide, ContextSide);
}

// Four bytes per pixel, rows counted from the bottom as GL does: (5, 58) starts at byte (58 * 256
// + 5) * 4 = 59412. Valid only after a present has filled the copy.
std::array<uint8_t, 4> presentedPixel(int x, int y) {
    const size_t at = (size_t(y) * ContextSide + size_t(x)) * 4;
    return {presented[at], presented[at + 1], presented[at + 2], presented[at + 3]};
}

class LoadingScreen : public testing_support::GLTest {
protected:
    void SetUp() override {
        // The hook is a free function that reads ContextSide squared, so this must match the
        // fixture's own size.
        static_assert(Width == ContextSide && Height == ContextSide);
        GLTest::SetUp();
        assets::presentLoadingScreen = capturePresented;
        presentCount = 0;
    }
    void TearDown() override {
        // The hook is a global and would otherwise stay set for later tests. Texturing and the
        // band viewport are undone too, because drawing leaves both in the shared context.
        assets::presentLoadingScreen = nullptr;
        glDisable(GL_TEXTURE_2D);
        glViewport(0, 0, Width, Height);
    }
    // The screen size has to be set before drawing, since the band follows from it; it need not
    // match the 256x256 context.
    void draw(uint32_t width, uint32_t height) {
        render::screenWidth = width;
        render::screenHeight = height;
        render::setPerspective(40.0f);
        assets::drawLoadingScreen();
    }
};

TEST_F(LoadingScreen, BandViewportForCommonScreens) {
    const struct {
        uint32_t width, height;
        GLint viewport[4];
    } cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}},
        {1280, 1024, {0, 152, 1280, 720}},
        {2560, 1080, {0, -180, 2560, 1440}},
        {1024, 768, {0, 96, 1024, 576}},
    };
    // These screens are larger than the context, so the viewport is read back as state and no
    // pixels are compared. A negative y is valid: the band then runs past the screen below and
    // above.
    for (const auto& c : cases) {
        draw(c.width, c.height);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], c.viewport[i]) << c.width << "x" << c.height << " [" << i << "]";
    }
    EXPECT_EQ(presentCount, 4);
}

TEST_F(LoadingScreen, DrawsThePictureTopUpInTheBandAndLeavesItsState) {
    // Four rows of red over four rows of blue, first image row first.
    std::vector<uint8_t> picture(4 * 8 * 4);
    // Rows 0 to 3 are red and 4 to 7 blue; green stays 0 from the vector. Two colours make an
    // upside-down picture show.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &picture[size_t(y * 4 + x) * 4];
            p[0] = y < 4 ? 255 : 0;
            p[2] = y < 4 ? 0 : 255;
            p[3] = 255;
        }
    glGenTextures(1, &assets::loadingTexture);
    glBindTexture(GL_TEXTURE_2D, assets::loadingTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    // The default minifying filter needs mipmaps, and with only level 0 the texture would be
    // incomplete. Nearest also keeps the red and blue edge sharp.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Unbinding, enabling lighting and blending, and setting odd colours start the state away from
    // what is checked below, so the checks can't pass on leftovers.
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glColor3f(0.2f, 0.3f, 0.4f);
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);

    draw(Width, Height); // band 144 high at y = 56
    ASSERT_EQ(presentCount, 1);
    const std::array<uint8_t, 4> black = {0, 0, 0, 255}, red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    // The band covers rows 56 to 199 and the colours meet at 56 + 72 = 128. Rows 197 and 156 are
    // therefore red, 58 and 96 blue, while 204 and 50 lie outside.
    EXPECT_EQ(presentedPixel(Width / 2, 56 + 143 - 2), red) << "top of the picture at the top of the band";
    EXPECT_EQ(presentedPixel(5, 56 + 2), blue);
    EXPECT_EQ(presentedPixel(Width - 1, 56 + 100), red) << "the quad spans the full width";
    EXPECT_EQ(presentedPixel(0, 56 + 40), blue);
    EXPECT_EQ(presentedPixel(Width / 2, 56 + 143 + 5), black) << "outside the band is cleared";
    EXPECT_EQ(presentedPixel(Width / 2, 50), black);

    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), assets::loadingTexture);
    GLfloat colour[4] = {}, clear[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(std::vector<float>(clear, clear + 4), (std::vector<float>{0, 0, 0, 1}));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    glDeleteTextures(1, &assets::loadingTexture);
    assets::loadingTexture = 0;
}

// What a headless session's loading screen leaves (the quad not drawn): the
// same state as a drawn one, from a different current texture coordinate, and
// still presented once.
TEST_F(LoadingScreen, NotShownLeavesTheSameState) {
    // Flattens the state into one list in a fixed order, so that two runs compare with a single
    // ==. Only the matrix has 16 values; the other float queries give 4.
    auto state = [] {
        std::vector<float> s;
        for (GLenum cap : {GL_LIGHTING, GL_BLEND, GL_TEXTURE_2D}) s.push_back(glIsEnabled(cap) ? 1.0f : 0.0f);
        for (GLenum name : {GL_TEXTURE_BINDING_2D, GL_MATRIX_MODE, GL_MODELVIEW_STACK_DEPTH}) {
            GLint v = 0;
            glGetIntegerv(name, &v);
            s.push_back(float(v));
        }
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        s.insert(s.end(), viewport, viewport + 4);
        for (GLenum name : {GL_CURRENT_COLOR, GL_COLOR_CLEAR_VALUE, GL_CURRENT_TEXTURE_COORDS, GL_MODELVIEW_MATRIX}) {
            GLfloat v[16] = {};
            glGetFloatv(name, v);
            s.insert(s.end(), v, v + (name == GL_MODELVIEW_MATRIX ? 16 : 4));
        }
        return s;
    };
    // The name has no image, which is enough here: only state is compared, and a nonzero name
    // makes the binding count.
    glGenTextures(1, &assets::loadingTexture);
    glTexCoord2f(0.25f, 0.75f);
    draw(Width, Height);
    const std::vector<float> shown = state();
    // The first draw has already left the final state, so the coordinate and lighting are
    // disturbed again; the second has to set them itself.
    glTexCoord2f(0.25f, 0.75f);
    glEnable(GL_LIGHTING);
    assets::loadingScreenShown = false;
    draw(Width, Height);
    assets::loadingScreenShown = true;
    EXPECT_EQ(state(), shown);
    // One present for each draw, shown or not.
    EXPECT_EQ(presentCount, 2);
    glDeleteTextures(1, &assets::loadingTexture);
    assets::loadingTexture = 0;
}

// Without a texture the quad keeps its white colour, and the black clear tells it from nothing
// drawn. The centre row, 128, is inside the band.
TEST_F(LoadingScreen, NoPictureDrawsPlainWhite) {
    assets::loadingTexture = 0;
    draw(Width, Height);
    EXPECT_EQ(presentedPixel(Width / 2, Height / 2), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

} // namespace
