/*
 * Renders the scene once per face with a 90-degree square view, turning the view between faces,
 * and copies each image into the caller's texture. The first capture decides where faces are
 * drawn, in a private framebuffer or in the caller's own surface, and that choice is kept in
 * static state for later captures. All of it needs a current GL context, and the private objects
 * belong to the one current at the first capture. Afterwards the caller's framebuffer is bound
 * again and cleared.
 */
#include "postfx/captures.h"

#include "render/gl_api.h"
#include "render/gl_helpers.h"
#include "scene/scene_renderer.h"

#include <GL/glu.h>

#include <cassert>
#include <cstdio>

namespace postfx {

namespace {

// The near plane is the single-precision 0.01 widened to double, as every
// projection of the program passes it.
constexpr double NearPlane = static_cast<double>(0.01f);
constexpr double FarPlane = 1000.0;

// Unknown lasts until the first capture; makeFaceFramebuffer then settles on one of the others,
// and a failed setup is not tried again.
enum class Surface { Unknown, Offscreen, Window };
Surface surface = Surface::Unknown;
GLuint faceFramebuffer = 0;
GLuint colourBuffer = 0;
GLuint depthBuffer = 0;

// Expands the entry point list into one null test per pointer, so a name added to that list is
// checked here too.
bool framebufferEntryPointsLoaded() {
    bool all = true;
#define DEMOPLAY_CHECK_GL_POINTER(name, type) all = all && render::name != nullptr;
    DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(DEMOPLAY_CHECK_GL_POINTER)
#undef DEMOPLAY_CHECK_GL_POINTER
    return all;
}

// Made once: a 512 x 512 colour buffer of the frame's format (RGB, no alpha: blending
// with the destination's alpha must see 1 there too) and a 16-bit depth buffer. Leaves the
// previous framebuffer bound.
Surface makeFaceFramebuffer(GLint previous) {
    if (!framebufferEntryPointsLoaded()) {
        std::fprintf(stderr, "postfx: no framebuffer objects; faces are captured in the window and are "
                             "partly undefined on a window smaller than %d x %d\n",
                     FaceSize, FaceSize);
        return Surface::Window;
    }
    render::glGenFramebuffers(1, &faceFramebuffer);
    render::glGenRenderbuffers(1, &colourBuffer);
    render::glGenRenderbuffers(1, &depthBuffer);
    render::glBindRenderbuffer(GL_RENDERBUFFER, colourBuffer);
    render::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, FaceSize, FaceSize);
    render::glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    render::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, FaceSize, FaceSize);
    render::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    render::glBindFramebuffer(GL_FRAMEBUFFER, faceFramebuffer);
    render::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffer);
    render::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    const GLenum status = render::glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Restored before the status is judged, so the caller's framebuffer is bound again on success
    // and on failure alike.
    render::glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (status == GL_FRAMEBUFFER_COMPLETE) return Surface::Offscreen;
    std::fprintf(stderr, "postfx: the %d x %d face framebuffer is incomplete (status 0x%x); faces are captured in "
                         "the frame's own surface\n",
                 FaceSize, FaceSize, status);
    return Surface::Window;
}

} // namespace

// The numbers index faceRotations. Without the back face the last entry is -1, which must not be
// used as an index; loops stop at count, here 5.
FaceOrder faceOrder(bool withBack) {
    if (withBack) return {{0, 1, 2, 5, 3, 4}, 6};
    return {{0, 1, 2, 3, 4, -1}, 5};
}

bool capturesOffscreen() { return surface == Surface::Offscreen; }

void captureFaces(std::span<const GLuint> faceTargets, bool withBack, float time) {
    const FaceOrder order = faceOrder(withBack);
    assert(faceTargets.size() >= static_cast<size_t>(order.count) && "one texture per captured face");
    // Keeps the refusal in builds where assert is compiled out; nothing has been drawn or bound
    // yet.
    if (faceTargets.size() < static_cast<size_t>(order.count)) return;

    // Whatever framebuffer the caller draws into (the window's, or a headless
    // frame's) is the one left cleared and bound.
    GLint previous = 0;
    if (surface != Surface::Window) glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    if (surface == Surface::Unknown) surface = makeFaceFramebuffer(previous);
    const bool offscreen = surface == Surface::Offscreen;
    if (offscreen) render::glBindFramebuffer(GL_FRAMEBUFFER, faceFramebuffer);

    glViewport(0, 0, FaceSize, FaceSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With 90 degrees and an aspect of 1 each face reaches exactly 45 degrees to every side, so
    // neighbouring faces meet at their edges without gap or overlap.
    gluPerspective(90.0, 1.0, NearPlane, FarPlane);
    glMatrixMode(GL_MODELVIEW);
    for (int k = 0; k < order.count; ++k) {
        const int face = order.faces[static_cast<size_t>(k)];
        const FaceRotation& r = faceRotations[static_cast<size_t>(face)];
        // All faces share one surface, so the previous face's colour and depth must go first.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        // The front face has angle 0 and a zero axis, which gives no direction to turn about, so
        // the call is left out.
        if (r.degrees != 0.0f) glRotatef(r.degrees, r.x, r.y, r.z);
        scene::renderScene(time, 1);
        // Bound only after the scene is drawn, since drawing may bind textures of its own. The
        // target goes by face index, not by turn: with a back face, the fourth turn fills
        // faceTargets[5].
        glBindTexture(GL_TEXTURE_2D, faceTargets[static_cast<size_t>(face)]);
        render::copyFrameToTexture(0, 0, FaceSize, FaceSize);
    }

    if (offscreen) render::glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // Clears the caller's surface in both cases; when faces were drawn there, this also removes
    // the last one.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
}

} // namespace postfx
