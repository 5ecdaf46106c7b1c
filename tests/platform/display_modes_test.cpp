// Display modes through SDL's dummy video driver, which offers one display
// with one 1024 x 768 mode in a 24-bit format stored in 4 bytes.
#include "platform/display_modes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class DisplayModesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }
};

TEST(DisplayModeBits, EightTimesBytesPerPixel) {
    struct Case {
        uint32_t format;
        int bits;
    };
    const Case cases[] = {
        {SDL_PIXELFORMAT_RGB888, 32}, // 24 bits of colour in 4 bytes: the usual X visual
        {SDL_PIXELFORMAT_ARGB8888, 32}, {SDL_PIXELFORMAT_RGB24, 24}, {SDL_PIXELFORMAT_RGB565, 16},
        {SDL_PIXELFORMAT_RGB555, 16},   {SDL_PIXELFORMAT_INDEX8, 8},  {SDL_PIXELFORMAT_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::bitsPerPixelOfFormat(c.format), c.bits) << SDL_GetPixelFormatName(c.format);
}

TEST_F(DisplayModesTest, PrimaryModesAndDesktopWithoutVideoUp) {
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    platform::DisplayModeList list;
    list.count = 99; // a stale count must not survive
    ASSERT_TRUE(platform::primaryDisplayModes(list));
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.modes[0].width, 1024);
    EXPECT_EQ(list.modes[0].height, 768);
    EXPECT_EQ(list.modes[0].bitsPerPixel, 32);

    platform::DisplayMode desktop;
    ASSERT_TRUE(platform::desktopDisplayMode(desktop));
    EXPECT_EQ(desktop.width, 1024);
    EXPECT_EQ(desktop.height, 768);
    EXPECT_EQ(desktop.bitsPerPixel, 32);
    // The queries bring video up only for themselves.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(DisplayModesTest, CallerKeepsItsVideo) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform::DisplayModeList list;
    EXPECT_TRUE(platform::primaryDisplayModes(list));
    platform::DisplayMode desktop;
    EXPECT_TRUE(platform::desktopDisplayMode(desktop));
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(DisplayModesTest, NoVideoGivesEmptyListAndFalse) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    platform::DisplayModeList list;
    list.count = 5;
    EXPECT_FALSE(platform::primaryDisplayModes(list));
    EXPECT_EQ(list.count, 0);
    platform::DisplayMode desktop{1, 2, 3, 4};
    EXPECT_FALSE(platform::desktopDisplayMode(desktop));
    EXPECT_EQ(desktop.width, 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
}

} // namespace
