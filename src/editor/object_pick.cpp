// editor/object_pick: the pick pass.
#include "editor/object_pick.h"

#include <GL/gl.h>

#include "render/frame_state.h"
#include "render/gl_api.h"
#include "scene/scene_renderer.h"

namespace editor {

namespace {

// A name of 0 means that the object has not been made. The sizes record what the renderbuffers
// were made for, so a changed picture can be noticed.
struct PickTarget {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    GLuint query = 0;
    int width = 0, height = 0, depthBits = 0;
};
// One target shared by all picks. Its names belong to the GL context, so they are released while
// that context is current.
PickTarget target;

// A depth buffer of the picture's precision, so that where two surfaces meet
// the same one wins as in the picture.
GLenum depthFormat(int bits) {
    if (bits <= 16) return GL_DEPTH_COMPONENT16;
    if (bits <= 24) return GL_DEPTH_COMPONENT24;
    return GL_DEPTH_COMPONENT32;
}

// Makes (or keeps) the target of this size and depth precision, and binds it.
bool bindTarget(int width, int height, int depthBits) {
    if (target.framebuffer != 0 && target.width == width && target.height == height && target.depthBits == depthBits) {
        render::glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        return true;
    }
    // Also resets target, so the new sizes can be stored only after this call.
    releaseObjectPick();
    target.width = width;
    target.height = height;
    target.depthBits = depthBits;
    render::glGenFramebuffers(1, &target.framebuffer);
    render::glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    // Works on the framebuffer bound just above. The name is stored in target so that
    // releaseObjectPick can delete it later.
    const auto attach = [&](GLuint& name, GLenum format, GLenum attachment) {
        render::glGenRenderbuffers(1, &name);
        render::glBindRenderbuffer(GL_RENDERBUFFER, name);
        render::glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        render::glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
    };
    attach(target.colour, GL_RGBA8, GL_COLOR_ATTACHMENT0);
    attach(target.depth, depthFormat(depthBits), GL_DEPTH_ATTACHMENT);
    render::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    render::glGenQueries(1, &target.query);
    return render::glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

} // namespace

// Makes no GL call for a name of 0, so it can run before the first pick or twice in a row.
void releaseObjectPick() {
    if (target.framebuffer != 0) render::glDeleteFramebuffers(1, &target.framebuffer);
    if (target.colour != 0) render::glDeleteRenderbuffers(1, &target.colour);
    if (target.depth != 0) render::glDeleteRenderbuffers(1, &target.depth);
    if (target.query != 0) render::glDeleteQueries(1, &target.query);
    target = PickTarget{};
}

// The renderer takes its orders from globals: they are set up for the pass, scene::renderScene
// runs, and the result is read from pickedObject.
int32_t pickObject(const PickRequest& request) {
    if (request.width <= 0 || request.height <= 0 || request.x < 0 || request.y < 0 || request.x >= request.width ||
        request.y >= request.height || request.scene < 0 || request.scene >= scene::MaxScenes || request.camera < 0 ||
        request.camera >= scene::MaxCameras || !render::glBeginQuery || !render::glGenFramebuffers)
        return NoObject;
    GLint previousFramebuffer = 0, depthBits = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    // Read while the caller's framebuffer is still bound; after bindTarget it would describe the
    // pick target instead.
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    const int32_t savedScene = render::currentScene, savedCamera = render::currentCamera, savedAo = render::aoMode;

    int32_t picked = NoObject;
    if (bindTarget(request.width, request.height, depthBits)) {
        // glPushAttrib does not save matrix contents, so both stacks are pushed separately. The
        // matrix mode is among the saved state, which is why glPopAttrib comes last.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();

        // GL counts rows from the bottom: in a picture 600 high, y = 0 becomes row 599.
        const GLint px = request.x, py = request.height - 1 - request.y;
        glViewport(0, 0, request.width, request.height);
        glEnable(GL_SCISSOR_TEST);
        glScissor(px, py, 1, 1);
        // glClear obeys the scissor and both write masks, so they are set before it. Only the one
        // pixel is cleared.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

        render::aoMode = 0;
        render::currentScene = request.scene;
        render::currentCamera = request.camera;
        render::objectPickPass = true;
        render::pickQuery = target.query;
        // Reset before drawing, so a pass that hits nothing returns NoObject.
        render::pickedObject = NoObject;
        render::pickEnclosingObject = -1;
        scene::renderScene(request.sceneTime, 0);
        picked = render::pickedObject;
        render::objectPickPass = false;
        render::pickQuery = 0;
        render::pickedObject = NoObject;
        render::pickEnclosingObject = -1;

        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
    // Outside the if because bindTarget changes the binding even when it reports failure.
    render::glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    render::currentScene = savedScene;
    render::currentCamera = savedCamera;
    render::aoMode = savedAo;
    return picked;
}

} // namespace editor
