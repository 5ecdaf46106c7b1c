#include "assets/loading_screen.h"

#include "platform/window.h"
#include "render/frame_state.h"
#include "render/frame_surface.h"

namespace assets {

GLuint loadingTexture = 0;

namespace {

// The picture is drawn into the frame surface; the window shows it once copied into its back buffer.
void presentInWindow() {
    render::presentFrameSurface();
    platform::swapCurrentBuffers();
}

} // namespace

void (*presentLoadingScreen)() = presentInWindow;

Viewport loadingBand(uint32_t screenWidth, uint32_t screenHeight) {
    const int64_t height = int64_t(screenWidth) * 9 / 16;
    const int64_t spare = int64_t(screenHeight) - height;
    // Rounded down, also when the band is taller than the screen.
    const int64_t y = spare >= 0 ? spare / 2 : -((-spare + 1) / 2);
    return Viewport{0, int(y), int(screenWidth), int(height)};
}

bool loadingScreenShown = true;

void drawLoadingScreen() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, loadingTexture);
    glLoadIdentity();
    const Viewport band = loadingBand(render::screenWidth, render::screenHeight);
    glViewport(band.x, band.y, band.width, band.height);
    glPushMatrix();
    glLoadIdentity();
    // With the 40-degree projection the quad spans the band's width; its top and
    // bottom lie outside it, so about 88 % of the picture's height shows, centred.
    if (!loadingScreenShown) {
        // Nothing shows this window before the first frame clears all of it:
        // the quad is left out, the texture coordinate it leaves is set.
        glTexCoord2f(0.0f, 0.0f);
    } else {
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(-15.50208f, -12.012f, -29.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(15.50208f, -12.012f, -29.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(15.50208f, 12.012f, -29.0f);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(-15.50208f, 12.012f, -29.0f);
        glEnd();
    }
    glPopMatrix();
    if (presentLoadingScreen) presentLoadingScreen();
    glFlush();
}

} // namespace assets
