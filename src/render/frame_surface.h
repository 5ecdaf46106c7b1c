// render/frame_surface: the surface every frame is drawn into, the same in a
// window and in a headless session: a framebuffer object with an RGB colour
// buffer of 8 bits a channel (no alpha) and a 16-bit depth buffer, the size
// of the display. Frame copies, screenshots and read-backs read it; a window
// shows it by copying it into its own back buffer (presentFrameSurface).
//
// Why not the window's own buffers: they have whatever the driver's visual
// offers for the format asked (24 depth bits for the 16 asked, sometimes an
// alpha channel), and the picture depends on both (depth ties, blending with
// the destination's alpha). The offscreen surface of a headless session has
// yet another configuration.
//
// Owns: the framebuffer and its two renderbuffers (made once per process in
// the one GL context, resized with the display), and the start-up line that
// tells both configurations.
#pragma once
#include <GL/gl.h>

namespace render {

// Bits of one colour and depth configuration.
struct SurfaceBits {
    int red = 0, green = 0, blue = 0, alpha = 0;
    int depth = 0, stencil = 0;
    bool doubleBuffered = false;
};

// Makes the frame surface of width x height (or gives the existing one that
// size) and binds it for drawing and reading. Needs the framebuffer entry
// points (loadGLExtensions). False, with the window's own buffers bound and
// used from then on, when the GL has no framebuffer objects or refuses the format.
bool makeFrameSurface(int width, int height);
// The framebuffer frames are drawn into: the frame surface, or 0 (the window's own).
GLuint frameFramebuffer();
// Binds it for drawing and reading (after code that bound another).
void bindFrameSurface();
// Copies the frame surface into the window's back buffer, pixel for pixel, so
// that the swap shows it; the frame surface stays bound. Nothing without one,
// nor on offscreen video (headless).
void presentFrameSurface();

// The bits of the framebuffer bound now.
SurfaceBits boundSurfaceBits();
// What the frames are drawn with and what the window or offscreen surface
// under them was granted, measured by makeFrameSurface, e.g.
// "picture RGB 8 8 8, alpha 0, depth 16 (offscreen); window RGB 8 8 8, alpha 0, depth 24, stencil 8, double-buffered".
const char* frameSurfaceDescription();

} // namespace render
