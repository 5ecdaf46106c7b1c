// editor/object_pick: the stencil pick pass.
#include "editor/object_pick.h"

#include <GL/gl.h>

#include "render/frame_state.h"
#include "render/gl_api.h"
#include "scene/scene_renderer.h"

namespace editor {

namespace {

struct PickTarget {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depthStencil = 0;
    int width = 0, height = 0;
};
PickTarget target;

// Makes (or keeps) the target of this size and binds it.
bool bindTarget(int width, int height) {
    if (target.framebuffer != 0 && target.width == width && target.height == height) {
        render::glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        return true;
    }
    releaseObjectPick();
    render::glGenFramebuffers(1, &target.framebuffer);
    render::glGenRenderbuffers(1, &target.colour);
    render::glGenRenderbuffers(1, &target.depthStencil);
    render::glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    render::glBindRenderbuffer(GL_RENDERBUFFER, target.colour);
    render::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    render::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.colour);
    render::glBindRenderbuffer(GL_RENDERBUFFER, target.depthStencil);
    render::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    render::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depthStencil);
    render::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target.depthStencil);
    render::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    target.width = width;
    target.height = height;
    return render::glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

} // namespace

void releaseObjectPick() {
    if (target.framebuffer != 0) render::glDeleteFramebuffers(1, &target.framebuffer);
    if (target.colour != 0) render::glDeleteRenderbuffers(1, &target.colour);
    if (target.depthStencil != 0) render::glDeleteRenderbuffers(1, &target.depthStencil);
    target = PickTarget{};
}

int32_t pickObject(const PickRequest& request) {
    if (request.width <= 0 || request.height <= 0 || request.x < 0 || request.y < 0 || request.x >= request.width ||
        request.y >= request.height || request.scene < 0 || request.scene >= scene::MaxScenes || request.camera < 0 ||
        request.camera >= scene::MaxCameras)
        return NoObject;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    const int32_t savedScene = render::currentScene, savedCamera = render::currentCamera, savedAo = render::aoMode;

    int32_t picked = NoObject;
    if (bindTarget(request.width, request.height)) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();

        const GLint px = request.x, py = request.height - 1 - request.y;
        glViewport(0, 0, request.width, request.height);
        glEnable(GL_SCISSOR_TEST);
        glScissor(px, py, 1, 1);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // Only object drawing opens the stencil mask, for its own fragments.
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilMask(0);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

        render::aoMode = 0;
        render::currentScene = request.scene;
        render::currentCamera = request.camera;
        render::objectPickPass = true;
        render::pickEnclosingObject = -1;
        scene::renderScene(request.sceneTime, 0);
        render::objectPickPass = false;
        render::pickEnclosingObject = -1;

        GLubyte stencil = 0;
        glReadPixels(px, py, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
        picked = stencil == 0 ? NoObject : static_cast<int32_t>(stencil) - 1;

        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
    render::glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    render::currentScene = savedScene;
    render::currentCamera = savedCamera;
    render::aoMode = savedAo;
    return picked;
}

} // namespace editor
