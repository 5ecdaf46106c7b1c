// assets/loading_screen: the one picture shown while the first frame loads.
// drawLoadingScreen draws loadingTexture once in a 16:9 band across the full
// width of the screen and presents it; nothing redraws it during loading.
#pragma once
#include <GL/gl.h>
#include <cstdint>

namespace assets {

// The loading picture (loaded by the program entry through loadTextureFile); 0 draws plain white.
extern GLuint loadingTexture;

struct Viewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The band: full width, height width * 9 / 16 (integer), centred vertically
// with y rounded down, so y is negative when the band is taller than the screen.
Viewport loadingBand(uint32_t screenWidth, uint32_t screenHeight);

// Presents the finished picture: the buffer swap of the current window.
// Headless capture may point it elsewhere; null presents nothing (the picture is still flushed).
extern void (*presentLoadingScreen)();

// False in headless sessions: their window is never seen, and every frame
// starts by clearing all of it, so the picture's quad is not drawn there
// (about 10 ms of a capture's start-up); everything else is done as before.
extern bool loadingScreenShown;

// Needs the current GL context and the 40-degree projection. Leaves behind:
// clear colour (0, 0, 0, 1), lighting and blending off, 2D texturing on, the
// loading texture bound, colour white and the band viewport.
void drawLoadingScreen();

} // namespace assets
