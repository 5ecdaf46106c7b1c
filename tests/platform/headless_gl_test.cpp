// The headless GL context: made without a display, and without changing the
// environment that programs started from this process inherit.
#include "platform/headless_gl.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(HeadlessGL, MakesAContextAndLeavesTheVideoDriverOfChildrenAlone) {
    unsetenv("SDL_VIDEODRIVER");
    platform::HeadlessGL gl;
    ASSERT_TRUE(platform::createHeadlessGL(gl, 32, 16));
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    // demotool live builds (which checks shaders in such a context) and then
    // starts the player: the player must find the display, not the offscreen driver.
    EXPECT_EQ(std::getenv("SDL_VIDEODRIVER"), nullptr);
    platform::destroyHeadlessGL(gl);
}

} // namespace
