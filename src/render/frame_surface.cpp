// render/frame_surface: the frame's own framebuffer and its presentation.
#include "render/frame_surface.h"

#include "platform/window.h"
#include "render/gl_api.h"

#include <cstdio>

namespace render {

namespace {

// Names stay 0 until makeFrameSurface first succeeds in reaching the generation step; later
// resizes reuse them and replace only the storage.
GLuint framebuffer = 0;
GLuint colourBuffer = 0;
GLuint depthBuffer = 0;
int surfaceWidth = 0, surfaceHeight = 0;
bool refused = false; // no framebuffer objects, or the format is refused: the window's own buffers serve
char description[256] = "picture in the window's own buffers";

// Tests just the eight pointers called below. Inside this namespace the unqualified names mean the
// run-time table, not library functions.
bool entryPointsLoaded() {
    return glGenFramebuffers && glBindFramebuffer && glGenRenderbuffers && glBindRenderbuffer &&
           glRenderbufferStorage && glFramebufferRenderbuffer && glCheckFramebufferStatus && glBlitFramebuffer;
}

void formatBits(char* out, size_t capacity, const SurfaceBits& b) {
    const int n = std::snprintf(out, capacity, "RGB %d %d %d, alpha %d, depth %d", b.red, b.green, b.blue, b.alpha, b.depth);
    // snprintf returns the length it wanted to write, so n below capacity proves nothing was cut
    // and out + n is the terminator. "RGB 8 8 8, alpha 0, depth 24" then gains ", stencil 8"; a
    // stencil of 0 is not mentioned.
    if (b.stencil && n > 0 && static_cast<size_t>(n) < capacity)
        std::snprintf(out + n, capacity - static_cast<size_t>(n), ", stencil %d", b.stencil);
}

void describe(const SurfaceBits& frame, const SurfaceBits& window, bool offscreen) {
    char frameText[96], windowText[96];
    formatBits(frameText, sizeof frameText, frame);
    formatBits(windowText, sizeof windowText, window);
    if (offscreen)
        std::snprintf(description, sizeof description, "picture %s (offscreen); window %s, %s", frameText, windowText,
                      window.doubleBuffered ? "double-buffered" : "single-buffered");
    else
        std::snprintf(description, sizeof description, "picture in the window's own buffers: %s, %s", windowText,
                      window.doubleBuffered ? "double-buffered" : "single-buffered");
}

} // namespace

// Measures whatever is bound at the time, so the caller must bind the framebuffer it wants
// described first.
SurfaceBits boundSurfaceBits() {
    SurfaceBits b;
    glGetIntegerv(GL_RED_BITS, &b.red);
    glGetIntegerv(GL_GREEN_BITS, &b.green);
    glGetIntegerv(GL_BLUE_BITS, &b.blue);
    glGetIntegerv(GL_ALPHA_BITS, &b.alpha);
    glGetIntegerv(GL_DEPTH_BITS, &b.depth);
    glGetIntegerv(GL_STENCIL_BITS, &b.stencil);
    GLboolean doubleBuffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    b.doubleBuffered = doubleBuffered == GL_TRUE;
    return b;
}

bool makeFrameSurface(int width, int height) {
    // A refusal lasts for the whole process: later calls return here without trying again.
    if (refused) return false;
    if (framebuffer && width == surfaceWidth && height == surfaceHeight) {
        bindFrameSurface();
        return true;
    }
    // Back to the window's own buffers, or the next line would measure the previous frame surface
    // on a resize. The pointer is tested because the entry points are only checked below.
    if (glBindFramebuffer) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const SurfaceBits window = boundSurfaceBits();
    if (!entryPointsLoaded() || width <= 0 || height <= 0) {
        refused = true;
        describe(window, window, false);
        std::fprintf(stderr, "render: no framebuffer objects: frames are drawn in the window's own buffers\n");
        return false;
    }
    if (!framebuffer) {
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colourBuffer);
        glGenRenderbuffers(1, &depthBuffer);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, colourBuffer);
    // New storage discards the old contents, so a resized surface starts with undefined pixels and
    // must be drawn before it is read.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Read while the new framebuffer is still bound; the failure branch below binds the window's
    // buffers again.
    const SurfaceBits frame = boundSurfaceBits();
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        refused = true;
        describe(window, window, false);
        std::fprintf(stderr, "render: the %d x %d frame surface is incomplete (status 0x%x): frames are drawn in "
                             "the window's own buffers\n",
                     width, height, status);
        return false;
    }
    // Recorded only once the surface is complete, since the early return above and the blit rely
    // on these sizes matching the storage.
    surfaceWidth = width;
    surfaceHeight = height;
    describe(frame, window, true);
    return true;
}

// Also 0 before the first makeFrameSurface, so binding it then selects the window's buffers.
GLuint frameFramebuffer() { return refused ? 0 : framebuffer; }

void bindFrameSurface() {
    if (glBindFramebuffer) glBindFramebuffer(GL_FRAMEBUFFER, frameFramebuffer());
}

void presentFrameSurface() {
    // Nobody sees an offscreen window: the blit (code the software rasteriser
    // compiles at its first use) would only cost start-up.
    if (refused || !framebuffer || platform::isOffscreenVideo()) return;
    // A blit passes the scissor test: it must not cut the picture.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Source and destination have equal sizes, so pixels map one to one and GL_NEAREST never has
    // to choose between them. Only colour is copied; the window's depth buffer is untouched.
    glBlitFramebuffer(0, 0, surfaceWidth, surfaceHeight, 0, 0, surfaceWidth, surfaceHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    // GL_FRAMEBUFFER sets both the read and the draw binding, undoing the split made for the blit,
    // so later drawing and read-backs use the frame surface again.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

// Points at a static buffer that a later makeFrameSurface may rewrite; copy the text to keep it.
const char* frameSurfaceDescription() { return description; }

} // namespace render
