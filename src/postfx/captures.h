// postfx/captures: the current scene rendered in five or six directions around
// the current camera into square face textures — the hemicube faces a scene
// view shows as a fisheye, and the cube faces the environment box shows.
//
// Faces are always rendered off-screen, into a 512 x 512 framebuffer object
// with a 16-bit depth buffer created on the first capture (and kept for the
// process), so every face image is fully defined whatever the window's size.
// The window's own frame buffer is still left cleared, as callers expect.
// A driver without framebuffer objects gets the faces rendered in the window.
//
// Depends on the scene renderer, the render targets and the GL entry points.
#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <span>

namespace postfx {

// Side of every face image, whatever size the face textures were created with.
inline constexpr int FaceSize = 512;
inline constexpr int MaxFaces = 6;

// The rotation put in front of the camera's transform for one face.
struct FaceRotation {
    float degrees;
    float x, y, z;
};
// By face index: left, front, right, down, up, back.
inline constexpr std::array<FaceRotation, MaxFaces> faceRotations = {{
    {-90.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
    {90.0f, 0.0f, 1.0f, 0.0f},
    {90.0f, 1.0f, 0.0f, 0.0f},
    {-90.0f, 1.0f, 0.0f, 0.0f},
    {-180.0f, 0.0f, 1.0f, 0.0f},
}};

// Face indices in the order they are rendered: the back face, when there is
// one, comes fourth.
struct FaceOrder {
    std::array<int, MaxFaces> faces;
    int count;
};
FaceOrder faceOrder(bool withBack);

// Renders scene currentScene through camera currentCamera at `time` once per
// face and copies each 512 x 512 image into its texture (RGB, level 0). Needs
// five targets, six when withBack is set. Leaves the viewport (0, 0, 512, 512),
// the 90-degree square projection, the modelview matrix at the identity, the
// window's colour and depth buffers cleared and the last face bound.
void captureFaces(std::span<const GLuint> faceTargets, bool withBack, float time);

// Whether captures render off-screen (false before the first capture, or on a
// driver without complete 512 x 512 framebuffer objects).
bool capturesOffscreen();

} // namespace postfx
